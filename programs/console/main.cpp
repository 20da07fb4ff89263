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

constexpr char kUsage[] = R"(usage: console FILE.tif
       console /pt FILE.tif PRINTER
       console convert; FILE.tif

The imaging program. With a fax image it shows the image; "/pt" prints it on the printer named;
"convert;" writes its first page as a JPEG picture beside it. The suite starts it with
"spool;..." to turn printed pages into fax images, and "scan2;" to scan a page.
Ends with 0 when done, 1 when the work could not be done (the log says why), 2 for a command
line it does not know.
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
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
