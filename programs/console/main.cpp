// The imaging program: renders the spool folder's pages into fax images, prints and shows
// fax images.
#include "foundation/HiveReport.h"
#include "outside/imaging/ImagingProgram.h"
#include "platform/core/WorldRoot.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    hivereport::Install();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!imaging::NeedsWindows(arguments)) {
        QCoreApplication app(argc, argv);
        return imaging::RunImaging();
    }
    QApplication app(argc, argv);
    return imaging::RunImaging();
}
