#include "outside/imaging/PdfViewer.h"

#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/PrintFile.h"
#include "outside/imaging/Renderer.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/print/Spooler.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace imaging {

namespace {

namespace win = platform::windows;

const QString kSource = QStringLiteral("QvilPdfView");
constexpr int kViewerStartTimeoutMs = 20000;
// The print request's answer comes once the pages are spooled; a long document takes a while.
constexpr int kPrintRequestTimeoutMs = kConverterTimeoutMs + 60000;

int RunViewer()
{
    win::Window window(kPdfViewerClass, kPdfViewerIdleCaption, true);
    if (window.Handle() == 0) {
        platform::log::Write(platform::log::Kind::Error, 0, kSource,
            QStringLiteral("cant register the viewer window"));
        return 1;
    }
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(kPdfViewerIdleExitMs);
    QObject::connect(&idle, &QTimer::timeout, qApp, &QCoreApplication::quit);
    idle.start();
    QTimer closeDocument;
    closeDocument.setSingleShot(true);
    closeDocument.setInterval(kPdfViewerCloseDocumentMs);
    QObject::connect(
        &closeDocument, &QTimer::timeout, [&window] { window.SetCaption(kPdfViewerIdleCaption); });
    window.SetShowHandler(
        [&window](int showCommand, bool) { window.SetVisible(showCommand != win::kSwHide); });
    window.SetCopyDataHandler(
        [&](platform::Hwnd, std::uint32_t dwData, const QByteArray& data) -> std::intptr_t {
            idle.start();
            if (dwData == kWmClose) {
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                return 0;
            }
            if (dwData != kPdfViewerPrint)
                return 1;
            // The file, the printer, and the fax run the asking program prints for, if any.
            const QStringList parts = QString::fromUtf8(data).split(u'\n');
            if (parts.size() < 2 || parts.size() > 3 || parts[0].isEmpty() || parts[1].isEmpty())
                return 1;
            closeDocument.stop();
            window.SetCaption(PdfViewerDocumentCaption(parts[0]));
            // The viewer made its application through the renderer, so it is loaded by now.
            const Renderer* renderer = LoadRenderer();
            // The job is the asking program's, not that of whichever program started the viewer.
            platform::print::SetPrintingFor(
                parts.value(2).left(platform::print::kMaxPrintingForLength));
            const auto printed = renderer
                ? renderer->printFileToPrinter(parts[0], parts[1], 0)
                : std::expected<int, QString>(std::unexpect, RendererMissingText());
            platform::print::SetPrintingFor(QString());
            closeDocument.start();
            if (!printed) {
                platform::log::Write(platform::log::Kind::Error, 0, kSource, printed.error());
                RecordPrintFailure(parts[0], printed.error());
                return 1;
            }
            return 0;
        });
    return QCoreApplication::exec();
}

platform::Hwnd FindViewer()
{
    return win::FindWindow(kPdfViewerClass, QString());
}

int HandToViewer(const QString& file, const QString& printer)
{
    platform::Hwnd viewer = FindViewer();
    if (viewer == 0) {
        // The viewer outlives this process: it must not hold on to its starter's output.
        QProcess viewerProcess;
        viewerProcess.setProgram(QCoreApplication::applicationFilePath());
        viewerProcess.setArguments({ QStringLiteral("/viewer") });
        viewerProcess.setStandardInputFile(QProcess::nullDevice());
        viewerProcess.setStandardOutputFile(QProcess::nullDevice());
        viewerProcess.setStandardErrorFile(QProcess::nullDevice());
        if (!viewerProcess.startDetached()) {
            platform::log::Write(
                platform::log::Kind::Error, 0, kSource, QStringLiteral("cant start the viewer"));
            return 1;
        }
        viewer = WaitForPdfViewer(kViewerStartTimeoutMs);
        if (viewer == 0)
            return 1;
    }
    std::intptr_t answer = 1;
    QString request = file + u'\n' + printer;
    if (!platform::print::PrintingFor().isEmpty())
        request += u'\n' + platform::print::PrintingFor();
    const std::int32_t error = win::SendCopyData(
        viewer, 0, kPdfViewerPrint, request.toUtf8(), &answer, kPrintRequestTimeoutMs);
    if (error != 0) {
        platform::log::Write(
            platform::log::Kind::Error, error, kSource, u"the viewer did not take " + file);
        return 1;
    }
    return answer == 0 ? 0 : 1;
}

} // namespace

platform::Hwnd WaitForPdfViewer(int timeoutMs)
{
    // The viewer's window registering in the table tells that it is there.
    platform::ChangeWatch watch;
    win::WatchWindows(watch);
    platform::Hwnd viewer = 0;
    if (!watch.WaitUntil([&viewer] { return (viewer = FindViewer()) != 0; }, timeoutMs))
        platform::log::Write(platform::log::Kind::Error, 0, kSource,
            QStringLiteral("the viewer did not start in time"));
    return viewer;
}

QString PdfViewerDocumentCaption(const QString& file)
{
    return kPdfViewerIdleCaption + u" - [" + QFileInfo(file).fileName() + u']';
}

int RunPdfViewer(const QStringList& arguments)
{
    if (arguments == QStringList { QStringLiteral("/viewer") })
        return RunViewer();
    if (arguments.size() == 3 && arguments[0].compare(u"/pt", Qt::CaseInsensitive) == 0
        && !arguments[1].isEmpty() && !arguments[2].isEmpty())
        // The viewer runs in a folder of its own: it gets the file's whole path.
        return HandToViewer(QFileInfo(arguments[1]).absoluteFilePath(), arguments[2]);
    platform::log::Write(
        platform::log::Kind::Error, 0, kSource, u"bad command line: " + arguments.join(u' '));
    return 2;
}

} // namespace imaging
