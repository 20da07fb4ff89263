// The backend of the CUPS queue "QvilOutlook", started by CUPS for each job. It has no world
// root of its own: each job goes to the world root of the user who printed it.
#include "entry/CupsPrinter.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    QCoreApplication app(argc, argv);
    return cupsprinter::RunBackend(argc, argv);
}
