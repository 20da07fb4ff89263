#include "outside/imaging/ImagingProgram.h"

#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/FaxImage.h"
#include "outside/imaging/Scan.h"
#include "outside/imaging/SpoolRender.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/log/Log.h"
#include "platform/print/SpoolFolder.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

namespace imaging {
namespace {

// The renderer started by "fast;" tells its starter through this event that it holds the
// spool event, so the starter may end without the event vanishing in between.
const QString kWorkerReadyEvent = QStringLiteral("QvilOutlookSpool.Ready");
constexpr const char* kWorkerVariable = "QVIL_IMAGING_SPOOL_WORKER";
constexpr int kWorkerReadyTimeoutMs = 15000;

void Fail(const QString& source, const QString& text)
{
    platform::log::Write(platform::log::Kind::Error, 0, source, text);
    QTextStream(stderr) << "console: " << text << "\n";
}

// A small window that counts the pages while the spool folder is rendered.
class SpoolProgressWindow {
public:
    SpoolProgressWindow()
    {
        m_window.setObjectName(QStringLiteral("frmSpoolProgress"));
        m_window.setWindowTitle(QStringLiteral("QvilOffice"));
        auto* layout = new QVBoxLayout(&m_window);
        m_label = new QLabel(&m_window);
        m_bar = new QProgressBar(&m_window);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        m_window.show();
        QCoreApplication::processEvents();
    }

    void Update(int done, int total)
    {
        m_bar->setRange(0, total);
        m_bar->setValue(done);
        m_label->setText(QStringLiteral("Fax page %1 of %2").arg(done).arg(total));
        QCoreApplication::processEvents();
    }

private:
    QWidget m_window;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
};

int RenderSpoolHere(const SpoolOptions& options)
{
    const QString source = QStringLiteral("console.spool");
    bool fromSetting = false;
    const QString folder = platform::print::SpoolFolder(&fromSetting);
    if (!fromSetting) {
        platform::log::Write(platform::log::Kind::Error, 0, source,
            u"the machine value \"QvilSpool\" names no folder; rendering " + folder);
    }
    std::unique_ptr<SpoolProgressWindow> window;
    if (!options.silent)
        window = std::make_unique<SpoolProgressWindow>();
    SpoolProgress progress;
    if (window)
        progress = [&](int done, int total) { window->Update(done, total); };
    const auto result = RenderSpool(folder, options, progress);
    if (!result) {
        Fail(source, QStringLiteral("no fax images made: ") + result.error());
        return kExitFailed;
    }
    platform::log::Write(platform::log::Kind::Info, 0, source,
        QStringLiteral("%1 cover and %2 document pages rendered to %3")
            .arg(result->coverPages)
            .arg(result->documentPages)
            .arg(result->images.join(QStringLiteral(", "))));
    return kExitOk;
}

int RunSpool(const QString& commandLine)
{
    const QString source = QStringLiteral("console.spool");
    const auto options = ParseSpoolCommand(commandLine);
    if (!options)
        return kExitUsage;
    const bool worker = qEnvironmentVariableIsSet(kWorkerVariable);
    std::int32_t error = 0;
    auto event = platform::kernel::NamedEvent::Create(
        kSpoolEventName, platform::kernel::EventReset::Automatic, false, &error);
    if (!event) {
        Fail(source,
            QStringLiteral("cannot hold the event %1 (error %2)").arg(kSpoolEventName).arg(error));
    } else if (error == 183) {
        // The starter or an earlier run made it: it must read "busy" until the images exist.
        event->Reset();
    }

    if (worker) {
        if (auto ready = platform::kernel::NamedEvent::Open(kWorkerReadyEvent))
            ready->Set();
    } else if (options->fast && event) {
        auto ready = platform::kernel::NamedEvent::Create(
            kWorkerReadyEvent, platform::kernel::EventReset::Automatic, false);
        qputenv(kWorkerVariable, "1");
        platform::ProcessId pid = 0;
        const std::int32_t started = platform::process::StartProcess(
            QCoreApplication::applicationFilePath(), { commandLine }, {}, &pid);
        qunsetenv(kWorkerVariable);
        if (started == 0 && ready && ready->Wait(kWorkerReadyTimeoutMs) == 0)
            return kExitOk;
        if (started == 0) {
            // The renderer started but never took the event; rendering here too would race
            // it for the same files.
            Fail(source, QStringLiteral("the renderer process %1 did not start in time").arg(pid));
            return kExitFailed;
        }
        Fail(source,
            QStringLiteral("cannot start the renderer process (error %1); rendering here")
                .arg(started));
    }
    const int code = RenderSpoolHere(*options);
    if (event)
        event->Set();
    return code;
}

int RunPrint(const ImagingCommand& command)
{
    const auto printed = PrintFileToPrinter(command.path, command.printer, command.maxPages);
    if (!printed) {
        Fail(QStringLiteral("console.print"), printed.error());
        return kExitFailed;
    }
    return kExitOk;
}

// A page at half size across (the fax resolution is about twice a screen's), its rows scaled
// for the image's resolution.
QImage ScreenImage(const FaxBitmap& bitmap)
{
    QImage image(bitmap.width, bitmap.height, QImage::Format_Mono);
    image.setColorTable({ qRgb(255, 255, 255), qRgb(0, 0, 0) });
    for (int y = 0; y < bitmap.height; ++y) {
        std::copy_n(bitmap.bits.constData() + static_cast<qsizetype>(y) * bitmap.BytesPerRow(),
            bitmap.BytesPerRow(), reinterpret_cast<char*>(image.scanLine(y)));
    }
    const double aspect = bitmap.yDpi > 0 ? bitmap.xDpi / bitmap.yDpi : 1.0;
    return image.convertToFormat(QImage::Format_Grayscale8)
        .scaled(bitmap.width / 2, static_cast<int>(bitmap.height * aspect / 2),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The first page as a picture a mail message can show inline.
int RunConvert(const ImagingCommand& command)
{
    const QString source = QStringLiteral("console.convert");
    const auto pages = ReadFaxTiff(command.path);
    if (!pages) {
        Fail(source, pages.error());
        return kExitFailed;
    }
    const QFileInfo info(command.path);
    const QString target = info.path() + u'/' + info.completeBaseName() + QStringLiteral(".jpg");
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)
        || !ScreenImage(pages->front().bitmap).save(&file, "JPEG", 80) || !file.commit()) {
        Fail(source, QStringLiteral("cannot write ") + target);
        return kExitFailed;
    }
    return kExitOk;
}

// Shows every page of a fax image, one under the other.
int RunShow(const ImagingCommand& command)
{
    const auto pages = ReadFaxTiff(command.path);
    if (!pages) {
        Fail(QStringLiteral("console.show"), pages.error());
        return kExitFailed;
    }
    QScrollArea window;
    window.setObjectName(QStringLiteral("frmFaxView"));
    window.setWindowTitle(QFileInfo(command.path).fileName() + QStringLiteral(" - QvilOffice"));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (const FaxTiffPage& page : *pages) {
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(ScreenImage(page.bitmap)));
        layout->addWidget(label);
    }
    window.setWidget(content);
    window.resize(kFaxWidth / 2 + 40, 900);
    window.show();
    return QApplication::exec();
}

// One page from the scanner into the first free scan file name, where the starter looks for it.
int RunScan()
{
    const QString source = QStringLiteral("console.scan");
    const QString target = FirstFreeScanFile(ScanFolder());
    // A real scanner may take its time warming up; ten minutes bound a hung one.
    const auto scanned = ScanPage(target, 10 * 60 * 1000);
    if (!scanned) {
        Fail(source, scanned.error());
        return kExitFailed;
    }
    platform::log::Write(
        platform::log::Kind::Info, 0, source, QStringLiteral("scanned into ") + target);
    return kExitOk;
}

} // namespace

ImagingCommand ParseImagingCommand(const QString& commandLine)
{
    ImagingCommand command;
    const QString text = commandLine.trimmed();
    if (text.startsWith(QStringLiteral("convert;"), Qt::CaseInsensitive)) {
        // The path follows unquoted and may hold blanks; quotes are taken off when given.
        QString path = text.mid(8).trimmed();
        if (path.size() >= 2 && path.startsWith(u'"') && path.endsWith(u'"'))
            path = path.mid(1, path.size() - 2);
        if (!path.isEmpty()) {
            command.kind = ImagingCommand::Kind::Convert;
            command.path = path;
        }
        return command;
    }
    if (text.compare(QStringLiteral("scan2;"), Qt::CaseInsensitive) == 0
        || text.compare(QStringLiteral("scan2"), Qt::CaseInsensitive) == 0) {
        command.kind = ImagingCommand::Kind::Scan;
        return command;
    }
    if (text.startsWith(QStringLiteral("spool;"), Qt::CaseInsensitive)) {
        command.kind = ImagingCommand::Kind::Spool;
        command.spoolOptions = text;
        return command;
    }
    // The rules for splitting are the Windows ones; a stand-in program name comes first.
    const QStringList args
        = platform::process::SplitCommandLine(QStringLiteral("console ") + text).mid(1);
    QStringList before;
    QStringList after;
    bool print = false;
    for (const QString& arg : args) {
        if (arg.compare(u"/pt", Qt::CaseInsensitive) == 0) {
            if (print)
                return {};
            print = true;
        } else if (arg.startsWith(u"/maxpages:", Qt::CaseInsensitive)) {
            bool ok = false;
            command.maxPages = arg.mid(10).toInt(&ok);
            if (!ok)
                return {};
        } else if (arg.isEmpty()) {
            return {};
        } else {
            (print ? after : before) << arg;
        }
    }
    if (print) {
        // Both "<file> /pt <printer>" and "/pt <file> <printer>" are in use.
        if (before.size() == 1 && after.size() == 1) {
            command.path = before.first();
            command.printer = after.first();
        } else if (before.isEmpty() && after.size() == 2) {
            command.path = after.first();
            command.printer = after.last();
        } else {
            return {};
        }
        command.kind = ImagingCommand::Kind::PrintTiff;
        return command;
    }
    if (before.size() == 1 && command.maxPages == 0) {
        command.kind = ImagingCommand::Kind::ShowTiff;
        command.path = before.first();
    }
    return command;
}

bool NeedsWindows(const QStringList& arguments)
{
    const ImagingCommand command = ParseImagingCommand(arguments.join(u' '));
    if (command.kind == ImagingCommand::Kind::Convert || command.kind == ImagingCommand::Kind::Scan)
        return false;
    if (command.kind != ImagingCommand::Kind::Spool)
        return true;
    const auto options = ParseSpoolCommand(command.spoolOptions);
    return !options || !options->silent;
}

int RunImaging()
{
    const QString commandLine = platform::process::CommandLineTail();
    const ImagingCommand command = ParseImagingCommand(commandLine);
    switch (command.kind) {
    case ImagingCommand::Kind::Spool:
        return RunSpool(command.spoolOptions);
    case ImagingCommand::Kind::PrintTiff:
        return RunPrint(command);
    case ImagingCommand::Kind::ShowTiff:
        return RunShow(command);
    case ImagingCommand::Kind::Convert:
        return RunConvert(command);
    case ImagingCommand::Kind::Scan:
        return RunScan();
    case ImagingCommand::Kind::Invalid:
        break;
    }
    Fail(QStringLiteral("console"), QStringLiteral("unknown command line: ") + commandLine);
    return kExitUsage;
}

} // namespace imaging
