// The PDF viewer of the ".pdf" "printto" association: prints documents through the fax
// printer while its window follows the caption protocol the rendering pipeline watches.
#include "foundation/HiveReport.h"
#include "outside/imaging/PdfViewer.h"
#include "outside/imaging/Renderer.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>
#include <memory>

constexpr char kUsage[] = R"(usage: QvilPdfView /pt FILE.pdf PRINTER

The PDF viewer that PDF documents are printed through: "/pt" prints FILE.pdf on the printer
named and ends (0 when it was printed, 1 with the reason on standard error).
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    // Each PDF sent starts a print request, which only hands the document to the viewer: it
    // starts as a Qt Core program. The viewer draws pages, so its application comes with the
    // renderer; without the renderer it still answers, and each print fails with the reason.
    std::unique_ptr<QCoreApplication> app;
    if (argc == 2 && QByteArrayView(argv[1]) == "/viewer")
        app = imaging::MakeGuiApplication(argc, argv);
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    hivereport::Install();
    return imaging::RunPdfViewer(QCoreApplication::arguments().mid(1));
}
