// The imaging program: renders the spool folder's pages into fax images, prints and shows
// fax images.
#include "foundation/HiveReport.h"
#include "outside/imaging/ImagingProgram.h"
#include "outside/imaging/Renderer.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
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
    const bool windows = app != nullptr;
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    const int code = imaging::RunImaging();
    // The starter of a run without windows waits for this process's end, and the images and
    // the log are written: the libraries' own tidying up (tens of milliseconds of poppler, Qt
    // and their fonts) is left to the system, which frees it all at once.
    if (!windows) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}
