#include "outside/imaging/PdfViewer.h"

#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/PrintFile.h"
#include "outside/imaging/Renderer.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimer>
#include <expected>
#include <fcntl.h>
#include <unistd.h>

namespace imaging {

namespace {

namespace win = platform::windows;

const QString kSource = QStringLiteral("QvilPdfView");
constexpr int kViewerStartTimeoutMs = 20000;
// The print request's answer comes once the pages are spooled; a long document takes a while.
constexpr int kPrintRequestTimeoutMs = kConverterTimeoutMs + 60000;

// The most of the viewer's standard error a print request reads for its reason.
constexpr qint64 kViewerErrorBytes = 64 * 1024;

// The viewer runs on after the request that started it: once its window is up, it holds none
// of its starter's standard streams (the request reads its error output only until then).
void LetGoOfStarterStreams()
{
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0)
        return;
    for (int fd = 0; fd <= 2; ++fd)
        (void)::dup2(null, fd);
    ::close(null);
}

int RunViewer()
{
    win::Window window(kPdfViewerClass, kPdfViewerIdleCaption, true);
    if (window.Handle() == 0) {
        platform::log::Write(platform::log::Kind::Error, 0, kSource,
            QStringLiteral("cant register the viewer window"));
        return 1;
    }
    LetGoOfStarterStreams();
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

// Why the print of a document failed, said where its asker looks: one line on standard error
// for a script, the note the main program reads into its message, and the log unless the
// viewer has written it there already.
int FailPrint(const QString& file, const QString& reason, bool logged, std::int32_t code = 0)
{
    if (!logged)
        platform::log::Write(platform::log::Kind::Error, code, kSource, reason);
    RecordPrintFailure(file, reason);
    QTextStream(stderr) << kSource << ": " << platform::log::EscapeControls(reason) << "\n";
    return 1;
}

// What a viewer that ended before its window came said last on its standard error.
QString LastLine(QFile& errors)
{
    errors.seek(0);
    const QList<QByteArray> lines = errors.read(kViewerErrorBytes).split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (!line->trimmed().isEmpty())
            return QString::fromUtf8(line->trimmed());
    }
    return {};
}

struct StartFailure {
    QString reason;
    bool logged = false; // the viewer wrote it to the log itself
};

// Starts the viewer and waits for its window, or for its end: a viewer that cannot start (no
// display, as from a script or cron) ends at once, and its own line says why.
std::expected<platform::Hwnd, StartFailure> StartViewer()
{
    const QString temp = platform::SpecialFolderPath(platform::SpecialFolder::Temp);
    QTemporaryFile errors(
        (temp.isEmpty() ? QDir::tempPath() : temp) + QStringLiteral("/QvilPdfView-XXXXXX.err"));
    const bool readable = errors.open();
    // The viewer outlives this process: it must not hold on to its starter's output.
    QProcess viewerProcess;
    viewerProcess.setProgram(QCoreApplication::applicationFilePath());
    viewerProcess.setArguments({ QStringLiteral("/viewer") });
    viewerProcess.setStandardInputFile(QProcess::nullDevice());
    viewerProcess.setStandardOutputFile(QProcess::nullDevice());
    viewerProcess.setStandardErrorFile(readable ? errors.fileName() : QProcess::nullDevice());
    qint64 pid = 0;
    if (!viewerProcess.startDetached(&pid))
        return std::unexpected(StartFailure { QStringLiteral("the viewer cannot be started") });
    platform::process::ProcessWatch process { platform::ProcessId(pid) };
    platform::ChangeWatch watch;
    win::WatchWindows(watch);
    watch.AddDescriptor(process.Descriptor());
    platform::Hwnd viewer = 0;
    bool ended = false;
    watch.WaitUntil(
        [&] {
            viewer = FindViewer();
            ended = viewer == 0 && process.Wait(0) == platform::process::kWaitObject0;
            return viewer != 0 || ended;
        },
        kViewerStartTimeoutMs);
    if (viewer != 0)
        return viewer;
    if (!ended)
        return std::unexpected(StartFailure {
            QStringLiteral("the viewer did not start in %1 s").arg(kViewerStartTimeoutMs / 1000) });
    // A viewer that could not start has said why in its own line, and logged it.
    const QString said = readable ? LastLine(errors) : QString();
    const QString own = kSource + QStringLiteral(": ");
    if (said.startsWith(own))
        return std::unexpected(StartFailure { said.mid(own.size()), true });
    return std::unexpected(StartFailure { said.isEmpty()
            ? QStringLiteral("the viewer ended before it opened its window")
            : u"the viewer ended before it opened its window: " + said });
}

int HandToViewer(const QString& file, const QString& printer)
{
    platform::Hwnd viewer = FindViewer();
    if (viewer == 0) {
        const auto started = StartViewer();
        if (!started)
            return FailPrint(file, started.error().reason, started.error().logged);
        viewer = *started;
    }
    std::intptr_t answer = 1;
    QString request = file + u'\n' + printer;
    if (!platform::print::PrintingFor().isEmpty())
        request += u'\n' + platform::print::PrintingFor();
    const std::int32_t error = win::SendCopyData(
        viewer, 0, kPdfViewerPrint, request.toUtf8(), &answer, kPrintRequestTimeoutMs);
    if (error != 0)
        return FailPrint(file, u"the viewer did not take " + file, false, error);
    if (answer != 0) {
        // The viewer logged why and left its note for the main program; a script reads it here.
        const QString reason = TakePrintFailure(file);
        if (reason.isEmpty())
            return FailPrint(file, file + u" was not printed", false);
        return FailPrint(file, reason, true);
    }
    return 0;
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
