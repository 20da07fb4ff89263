#include "outside/imaging/ImagingProgram.h"

#include "outside/imaging/PrintFile.h"
#include "outside/imaging/Renderer.h"
#include "outside/imaging/SpoolRender.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/log/Log.h"
#include "platform/print/SpoolFolder.h"
#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QTextStream>
#include <malloc.h>

namespace imaging {
namespace {

// The renderer started by "fast;" tells its starter through this event that it holds the
// spool event, so the starter may end without the event vanishing in between.
const QString kWorkerReadyEvent = QStringLiteral("QvilOutlookSpool.Ready");
constexpr const char* kWorkerVariable = "QVIL_IMAGING_SPOOL_WORKER";
constexpr int kWorkerReadyTimeoutMs = 15000;
// The word is told at once; this only bounds how long a starter that died goes unnoticed.
constexpr int kGoStarterLookMs = 1000;
// The largest block the allocator keeps in its heap (its own upper limit on 64-bit systems).
constexpr int kPageBufferHeapBytes = 32 * 1024 * 1024;

void Fail(const QString& source, const QString& text)
{
    platform::log::Write(platform::log::Kind::Error, 0, source, text);
    QTextStream(stderr) << "console: " << platform::log::EscapeControls(text) << "\n";
}

int RenderSpoolHere(const SpoolOptions& options)
{
    const QString source = QStringLiteral("console.spool");
    bool fromSetting = false;
    const QString folder = platform::print::SpoolFolder(&fromSetting);
    if (!fromSetting) {
        platform::log::Write(platform::log::Kind::Error, 0, source,
            u"the machine value \"QvilSpool\" names no folder; rendering " + folder);
    }
    // Every page draws into bitmaps of megabytes: kept in the heap from page to page, they
    // are not mapped and faulted in anew for each one.
    mallopt(M_MMAP_THRESHOLD, kPageBufferHeapBytes);
    mallopt(M_TRIM_THRESHOLD, 8 * kPageBufferHeapBytes);
    SpoolProgress progress;
    if (!options.silent) {
        if (const Renderer* renderer = LoadRenderer())
            progress = renderer->showSpoolProgress();
    }
    const auto result = RenderSpool(folder, options, progress);
    if (!result) {
        Fail(source, QStringLiteral("no fax images made: ") + result.error());
        // The run that started the spool reads why from the spool folder's note.
        RecordPrintFailure(folder, result.error());
        return kExitFailed;
    }
    platform::log::Write(platform::log::Kind::Info, 0, source,
        QStringLiteral("%1 cover and %2 document pages rendered to %3")
            .arg(result->coverPages)
            .arg(result->documentPages)
            .arg(result->images.join(QStringLiteral(", "))));
    if (!result->replacedPages.isEmpty())
        platform::log::Write(platform::log::Kind::Warning, 0, source,
            QStringLiteral("the page files %1 were replaced by other files while they were "
                           "rendered; those are left in %2")
                .arg(result->replacedPages.join(QStringLiteral(", ")), folder));
    return kExitOk;
}

// Waits for the starter's word; false when it let the run go or ended without a word.
bool WaitForGo(const QString& name, platform::ProcessId starter)
{
    platform::process::ProcessWatch starterWatch(starter);
    auto go = platform::kernel::NamedEvent::Open(name);
    auto word = platform::kernel::FileMapping::Open(name + u".Word");
    if (!go || !word || word->Size() < 1)
        return false;
    for (;;) {
        if (go->Wait(kGoStarterLookMs) == platform::kernel::kWaitObject0)
            return static_cast<const char*>(word->Data())[0] == kSpoolGoRender;
        if (starter == 0 || starterWatch.Wait(0) == platform::process::kWaitObject0)
            return false;
    }
}

int RunSpool(const QString& commandLine)
{
    const QString source = QStringLiteral("console.spool");
    const auto options = ParseSpoolCommand(commandLine);
    if (!options)
        return kExitUsage;
    if (const QString go = qEnvironmentVariable(kSpoolGoVariable); !go.isEmpty()) {
        const auto starter
            = platform::ProcessId(qEnvironmentVariableIntValue(kSpoolGoStarterVariable));
        qunsetenv(kSpoolGoVariable);
        qunsetenv(kSpoolGoStarterVariable);
        (void)LoadRenderer();
        if (!WaitForGo(go, starter)) {
            platform::log::Write(platform::log::Kind::Info, 0, source,
                QStringLiteral("the starter did not need the spool run"));
            return kExitOk;
        }
    }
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
        // The renderer works for the run this process works for, and ends with it.
        platform::process::StartOptions workerOptions;
        workerOptions.endWithRun = platform::process::EndsWithRun();
        platform::ProcessId pid = 0;
        const std::int32_t started = platform::process::StartProcess(
            QCoreApplication::applicationFilePath(), { commandLine }, workerOptions, &pid);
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
    const auto printed = PrintFile(command.path, command.printer, command.maxPages);
    if (!printed) {
        Fail(QStringLiteral("console.print"), printed.error());
        RecordPrintFailure(command.path, printed.error());
        return kExitFailed;
    }
    RecordPrinted(command.path);
    return kExitOk;
}

// The first page as a picture a mail message can show inline.
int RunConvert(const ImagingCommand& command)
{
    const Renderer* renderer = LoadRenderer();
    const auto converted = renderer ? renderer->convertToPicture(command.path)
                                    : std::unexpected(RendererMissingText());
    if (!converted) {
        Fail(QStringLiteral("console.convert"), converted.error());
        return kExitFailed;
    }
    return kExitOk;
}

// Shows every page of a fax image, one under the other.
int RunShow(const ImagingCommand& command)
{
    const Renderer* renderer = LoadRenderer();
    const auto shown
        = renderer ? renderer->showFaxImage(command.path) : std::unexpected(RendererMissingText());
    if (!shown) {
        Fail(QStringLiteral("console.show"), shown.error());
        return kExitFailed;
    }
    return *shown;
}

// One page from the scanner into the first free scan file name, where the starter looks for it.
int RunScan()
{
    const QString source = QStringLiteral("console.scan");
    const Renderer* renderer = LoadRenderer();
    // A real scanner may take its time warming up; ten minutes bound a hung one.
    const auto scanned = renderer ? renderer->scanToScanFolder(10 * 60 * 1000)
                                  : std::unexpected(RendererMissingText());
    if (!scanned) {
        Fail(source, scanned.error());
        return kExitFailed;
    }
    platform::log::Write(
        platform::log::Kind::Info, 0, source, QStringLiteral("scanned into ") + *scanned);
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
