// The mail store's program: keeps the store open and delivers what waits in its Outbox.
#include "outside/outlook/MailStoreProgram.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    // Its store, index and logs are the user's alone, whatever mask it was started with.
    if (!platform::InitWorldRootForProgram())
        return 1;
    // It runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    QCoreApplication app(argc, argv);
    return outlook::RunMailStoreProgram(QCoreApplication::arguments().mid(1));
}
