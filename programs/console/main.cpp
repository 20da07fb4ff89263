// The imaging program: renders the spool folder's pages into fax images, prints and shows
// fax images.
#include "foundation/HiveReport.h"
#include "outside/imaging/ImagingProgram.h"
#include "outside/imaging/Renderer.h"
#include "platform/core/WorldRoot.h"

#include <QCoreApplication>
#include <memory>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    hivereport::Install();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Windows come with the renderer; a run that shows none loads it only to draw pages.
    std::unique_ptr<QCoreApplication> app;
    if (imaging::NeedsWindows(arguments))
        app = imaging::MakeGuiApplication(argc, argv);
    // Without the renderer the run goes on, and each step that needs it fails with the reason.
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    return imaging::RunImaging();
}
