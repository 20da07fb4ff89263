#include "rendering/PrintStrategy.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "outside/imaging/ImagingProgram.h"
#include "outside/imaging/PrintFile.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/Text.h"
#include "platform/core/WholeFile.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "rendering/FaxService.h"
#include "rendering/SpoolPages.h"
#include "rendering/mPrintPDF.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace mPrintDocuments {

namespace {

const QString kStrategyProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kSpoolEvent = QStringLiteral("QvilOutlookSpool");
const QString kPageList = QStringLiteral("spool.zqo");
const QString kPreviewName = QStringLiteral("FaxPreview.tif");
const QString kBodyName = QStringLiteral("Fax.tif");
const QString kCoverName = QStringLiteral("FaxCover.tif");
const QString kStrategySource = QStringLiteral("mPrintDocuments::PrintDocuments_");

int g_imagingTimeoutMs = 10 * 60 * 1000;

// An imaging program started before the pages were printed, waiting for the word to render.
struct PrestartedConsole {
    QString commandLine;
    std::unique_ptr<platform::kernel::NamedEvent> go;
    std::unique_ptr<platform::kernel::FileMapping> word;
    std::uint32_t pid = 0;
    std::unique_ptr<platform::process::ProcessWatch> watch;
};
std::unique_ptr<PrestartedConsole> g_prestartedConsole;
int g_prestartedConsoles = 0;

// Gives the waiting program its word and lets it go from here.
std::unique_ptr<PrestartedConsole> TellPrestartedConsole(char word)
{
    std::unique_ptr<PrestartedConsole> console = std::move(g_prestartedConsole);
    if (console) {
        static_cast<char*>(console->word->Data())[0] = word;
        console->go->Set();
    }
    return console;
}

bool IsXpOr2003()
{
    return mCommon::IsWinXPOrLater() && !mCommon::IsVistaOrLater();
}

// The folder's files by lower-case name: page files are written ".emf" here and ".EMF"
// elsewhere, and must be opened by their real names.
QHash<QString, QString> FilesByLowerName(const QString& folder)
{
    QHash<QString, QString> names;
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        names.insert(entry.toLower(), entry);
    return names;
}

QString PageName(int number)
{
    return QStringLiteral("%1.emf").arg(number, 8, 10, QLatin1Char('0'));
}

void ShowTifGenerationFailed(const QString& reason)
{
    const QString text = reason.isEmpty()
        ? Lang().Item(QStringLiteral("LID_TIF_GENERATION_FAILED"))
        : Lang().Item(QStringLiteral("LID_TIF_GENERATION_FAILED_BECAUSE"), reason);
    mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
    mMisc::FailureShown(text);
}

// The path of an output image of the spool folder when it exists, else "".
QString ExistingOutput(const QString& spoolFolder, const QString& name)
{
    const QString path = spoolFolder + name;
    return QFileInfo(path).isFile() ? path : QString();
}

// Images of a run that did not finish in time may be incomplete or land later: none is used.
void RemoveImages(const QString& spoolFolder)
{
    for (const QString& name : { kPreviewName, kBodyName, kCoverName })
        QFile::remove(spoolFolder + name);
}

// No preview image was made: the log and the user are told, with the imaging program's reason
// when it, or its start, left one (a full disk, a program that cannot be started).
void TellNoPreview(const QString& spoolFolder, const QString& source)
{
    const QString reason = imaging::TakePrintFailure(spoolFolder);
    mLogger::LogError(0,
        u"File not found - " + spoolFolder + kPreviewName
            + (reason.isEmpty() ? QString() : u" (" + reason + u')'),
        source);
    ShowTifGenerationFailed(reason);
}

bool HasDocuments(const FaxJob& job)
{
    return job.Attachments.size() > 1;
}

bool RunConsole(FaxJob& job, const StrategyRun& run)
{
    const bool done
        = RunConsoleSpool(!run.progressShown, false, false, std::nullopt, job.Quality == 1);
    const QString spool = mCommon::GetSpoolFolder();
    const QString source = kStrategySource + u"(TIF_VIA_CONSOLE)";
    if (!done)
        RemoveImages(spool);
    mPrintPDF::CloseOpenedAcrobat();
    const QString preview = ExistingOutput(spool, kPreviewName);
    if (!preview.isEmpty())
        job.PreviewTiff = preview;
    else
        TellNoPreview(spool, source);
    job.BodyTiff = ExistingOutput(spool, kBodyName);
    job.CoverTiff = ExistingOutput(spool, kCoverName);
    if (HasDocuments(job) || job.CoverpageType == 2) {
        job.SendDocument = job.BodyTiff;
        // A fax whose pages were not made is not handed to a transport: the user was told
        // why above, and a send of nothing would only fail again in other words.
        if (job.SendDocument.isEmpty()) {
            mLogger::LogError(0, QStringLiteral("Fax.tif not generated"), source);
            return false;
        }
    }
    return true;
}

bool RunPagePlay(FaxJob& job, const StrategyRun& run)
{
    const QString spool = mCommon::GetSpoolFolder();
    if (run.preview) {
        if (!RunConsoleSpool(!run.progressShown, true, true, std::nullopt, job.Quality == 1))
            RemoveImages(spool);
    }
    QStringList pages = CollectPageFiles(spool);
    job.CoverInBody = false;
    if (!HasDocuments(job) && !mCommon::IsWinXPOrLater() && job.CoverpageType == 1) {
        // The cover goes out as part of the body only when it is really there; marking a
        // missing cover as sent in the body would send the fax without one.
        const QString cover = CoverPageFile(spool);
        if (!cover.isEmpty()) {
            pages.prepend(cover);
            job.CoverInBody = true;
        } else {
            mLogger::LogError(0,
                QStringLiteral("cover page file not found - ") + spool + PageName(0),
                kStrategySource + u"(ZQO_VIA_PAGEPLAY)");
        }
    }
    if (!pages.isEmpty())
        WriteSpoolPageList(spool, pages, job.Quality);
    if (run.preview) {
        const QString preview = ExistingOutput(spool, kPreviewName);
        if (!preview.isEmpty())
            job.PreviewTiff = preview;
        else
            TellNoPreview(spool, kStrategySource + u"(ZQO_VIA_PAGEPLAY)");
        job.BodyTiff = ExistingOutput(spool, kBodyName);
        job.CoverTiff = ExistingOutput(spool, kCoverName);
    }
    if (HasDocuments(job) || job.CoverpageType == 2 || job.CoverInBody) {
        const QString list = ExistingOutput(spool, kPageList);
        if (!list.isEmpty())
            job.SendDocument = list;
        else
            mLogger::LogError(
                0, QStringLiteral("spool.zqo not found"), kStrategySource + u"(ZQO_VIA_PAGEPLAY)");
    }
    return true;
}

} // namespace

bool IsSafeCoverPage()
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kStrategyProductKey))
        return false;
    const bool safe = key.GetLong(QStringLiteral("SafeCoverPage"), 1) != 0;
    key.CloseKey();
    return safe;
}

PrintStrategy GetPrintStrategy(std::int32_t sendBy, bool coverIsFile)
{
    if (mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox
        || sendBy == mFaxCommon::kSendByTelvox || !FaxService::ProperlyInstalled())
        return TIF_VIA_CONSOLE;
    const bool byFaxService = sendBy == mFaxCommon::kSendByMsfax;
    if (mCommon::IsVistaOrLater())
        return byFaxService ? ZQO_VIA_PAGEPLAY : TIF_VIA_CONSOLE;
    if (IsXpOr2003())
        return byFaxService && coverIsFile && IsSafeCoverPage() ? ZQO_VIA_PAGEPLAY
                                                                : TIF_VIA_FAXCOMLIBEX;
    return byFaxService ? ZQO_VIA_PAGEPLAY : TIF_VIA_CONSOLE;
}

QString ConsoleSpoolCommandLine(bool silent, bool keep, bool preview, bool fast, bool draft)
{
    // Quoted only when the install folder holds blanks, so the program stays one name.
    QString line
        = platform::process::QuoteArgument(mCommon::GetInstallDir() + u"/console.exe") + u" spool;";
    if (keep)
        line += u"keep;";
    if (preview)
        line += u"preview;";
    if (fast)
        line += u"fast;";
    if (silent)
        line += u"silent;";
    if (draft)
        line += u"draft;";
    return line;
}

bool StartImagingProgram(const QString& commandLine, std::uint32_t& pid)
{
    // SuperShell's own wait has no bound: callers wait on the process themselves. The program
    // works on this run's files: it must not go on with them once the run has ended.
    bool applyShowWindow = true;
    bool pumpMessages = true;
    bool wait = false;
    return mCreateProcess::SuperShell(
        commandLine, QString(), 1, 0, 0, applyShowWindow, pumpMessages, wait, pid, true);
}

void PrestartConsoleSpool(bool silent, bool draft)
{
    // The separate renderer of "fast;" is left to start as it does.
    if (g_prestartedConsole || IsXpOr2003())
        return;
    auto console = std::make_unique<PrestartedConsole>();
    console->commandLine = ConsoleSpoolCommandLine(silent, false, false, false, draft);
    // A program that cannot be started is said once, by the run's own start of it.
    if (platform::process::ResolveProgram(
            platform::process::SplitCommandLine(console->commandLine).value(0))
            .isEmpty())
        return;
    const QString name = QStringLiteral("%1.Go.%2.%3")
                             .arg(kSpoolEvent)
                             .arg(QCoreApplication::applicationPid())
                             .arg(++g_prestartedConsoles);
    console->go
        = platform::kernel::NamedEvent::Create(name, platform::kernel::EventReset::Manual, false);
    console->word = platform::kernel::FileMapping::Create(name + u".Word", 1);
    if (!console->go || !console->word)
        return;
    qputenv(imaging::kSpoolGoVariable, name.toUtf8());
    qputenv(
        imaging::kSpoolGoStarterVariable, QByteArray::number(QCoreApplication::applicationPid()));
    const bool started = StartImagingProgram(console->commandLine, console->pid);
    qunsetenv(imaging::kSpoolGoVariable);
    qunsetenv(imaging::kSpoolGoStarterVariable);
    if (!started)
        return;
    console->watch = std::make_unique<platform::process::ProcessWatch>(console->pid);
    g_prestartedConsole = std::move(console);
}

void DropPrestartedConsole()
{
    (void)TellPrestartedConsole(imaging::kSpoolGoDrop);
}

bool RunConsoleSpool(bool silent, bool keep, bool preview, std::optional<bool> fast, bool draft)
{
    const QString commandLine
        = ConsoleSpoolCommandLine(silent, keep, preview, fast.value_or(IsXpOr2003()), draft);
    const QString source = QStringLiteral("mPrintDocuments::RunConsoleSpool");
    std::uint32_t pid = 0;
    QElapsedTimer took;
    took.start();
    std::unique_ptr<platform::process::ProcessWatch> watch;
    // The imaging program tells why it made no image through the spool folder's note, which
    // has its room before the program starts: a full disk does not lose the reason.
    (void)imaging::TakePrintFailure(mCommon::GetSpoolFolder());
    const imaging::PrintFailureRoom room(mCommon::GetSpoolFolder());
    if (!room.Made()) {
        mLogger::LogError(
            0, u"no room to work in the spool folder: "_qs + room.Made().error(), source);
        imaging::KeepPrintFailure(mCommon::GetSpoolFolder(), room.Made().error());
        DropPrestartedConsole();
        return false;
    }
    // Held until the program ends: one still starting opens the word afterwards.
    std::unique_ptr<PrestartedConsole> prestarted;
    if (g_prestartedConsole && g_prestartedConsole->commandLine == commandLine) {
        prestarted = TellPrestartedConsole(imaging::kSpoolGoRender);
        pid = prestarted->pid;
        watch = std::move(prestarted->watch);
    } else {
        DropPrestartedConsole();
        if (!StartImagingProgram(commandLine, pid)) {
            // Named by its own path, with the system's words, for the run's message.
            const platform::process::StartFailure failure = platform::process::LastStartFailure();
            if (!failure.reason.isEmpty())
                imaging::KeepPrintFailure(mCommon::GetSpoolFolder(),
                    u"the imaging program '"_qs + failure.program + u"' cannot be started: "_qs
                        + failure.reason);
            return false;
        }
        watch = std::make_unique<platform::process::ProcessWatch>(pid);
    }
    mLogger::LogInfo(source,
        QStringLiteral("the imaging program renders %1 page file(s)")
            .arg(CollectPageFiles(mCommon::GetSpoolFolder()).size()
                + (CoverPageFile(mCommon::GetSpoolFolder()).isEmpty() ? 0 : 1)));
    if (!WaitForProcessEnd(*watch, g_imagingTimeoutMs)) {
        mLogger::LogError(0, u"the imaging program did not end in time: " + commandLine, source);
        return false;
    }
    std::int32_t eventError = 0;
    if (!WaitForNamedEvent(kSpoolEvent, g_imagingTimeoutMs, &eventError)) {
        mLogger::LogError(eventError,
            (eventError == 0 ? u"the imaging program did not finish in time: "_qs
                             : u"the imaging program's end cannot be told (its event cannot be "
                               u"made): "_qs)
                + commandLine,
            source);
        return false;
    }
    mLogger::LogInfo(
        source, QStringLiteral("the imaging program finished after %1 ms").arg(took.elapsed()));
    return true;
}

bool WaitForProcessEnd(platform::process::ProcessWatch& process, int timeoutMs)
{
    // The process's end wakes the wait; the program's events run as they come meanwhile.
    platform::ChangeWatch watch;
    watch.AddDescriptor(process.Descriptor());
    return watch.WaitUntil(
        [&process] { return process.Wait(0) == platform::process::kWaitObject0; }, timeoutMs,
        platform::forms::DoEventsOrWait);
}

bool WaitForNamedEvent(const QString& name, int timeoutMs, std::int32_t* error)
{
    std::int32_t made = 0;
    auto event = platform::kernel::NamedEvent::Create(
        name, platform::kernel::EventReset::Automatic, true, &made);
    if (!event) {
        if (error)
            *error = made;
        return false;
    }
    return event->Wait(timeoutMs) == platform::kernel::kWaitObject0;
}

void SetImagingTimeoutMs(int timeoutMs)
{
    g_imagingTimeoutMs = timeoutMs;
}

QStringList CollectPageFiles(const QString& spoolFolder)
{
    const QHash<QString, QString> names = FilesByLowerName(spoolFolder);
    QStringList pages;
    for (int number = 1;; ++number) {
        const QString name = names.value(PageName(number));
        if (name.isEmpty())
            break;
        pages << spoolFolder + name;
    }
    return pages;
}

QString CoverPageFile(const QString& spoolFolder)
{
    const QString name = FilesByLowerName(spoolFolder).value(PageName(0));
    return name.isEmpty() ? QString() : spoolFolder + name;
}

QByteArray SpoolPageList(const QStringList& paths, std::int32_t quality)
{
    QByteArray text;
    if (!paths.isEmpty())
        text = platform::ToAnsi(paths.join(QStringLiteral("\r\n"))) + "\r\n";
    text += quality == 0 ? "// MSFAX NORMAL QUALITY\r\n" : "// MSFAX DRAFT QUALITY\r\n";
    text += "#PT.PrintQuality = 200\r\n";
    text += quality == 0 ? "#PT.YResolution  = 200\r\n" : "#PT.YResolution  = 100\r\n";
    return text;
}

bool WriteSpoolPageList(const QString& spoolFolder, const QStringList& paths, std::int32_t quality)
{
    const auto written
        = platform::WriteWholeFile(spoolFolder + kPageList, SpoolPageList(paths, quality));
    if (!written) {
        mLogger::LogError(0, u"cant write " + spoolFolder + kPageList + u": " + written.error(),
            QStringLiteral("mPrintDocuments::WriteSpoolPageList"));
        return false;
    }
    return true;
}

bool RunPrintStrategy(PrintStrategy strategy, FaxJob& job, const StrategyRun& run)
{
    if (strategy == TIF_VIA_CONSOLE)
        return RunConsole(job, run);
    if (strategy == ZQO_VIA_PAGEPLAY)
        return RunPagePlay(job, run);

    const QString spool = mCommon::GetSpoolFolder();
    const QString source = kStrategySource + u"(TIF_VIA_FAXCOMLIBEX)";
    const QString cover = CoverPageFile(spool);
    const QStringList pages = CollectPageFiles(spool);
    if (pages.isEmpty() && cover.isEmpty()) {
        mLogger::LogError(
            0, QStringLiteral("FaxPreview.tif is not created - no emfs in spool"), source);
    } else {
        QStringList list = pages;
        if (!cover.isEmpty())
            list.prepend(cover);
        // With a cover but no pages the joined text is the cover line alone, and the empty
        // line that the page lines leave follows it.
        QByteArray text = SpoolPageList(list, job.Quality);
        if (!cover.isEmpty() && pages.isEmpty())
            text.insert(text.indexOf("\r\n") + 2, "\r\n");
        if (!platform::WriteWholeFile(spool + kPageList, text))
            mLogger::LogError(0, u"cant write " + spool + kPageList, source);
        if (run.debug) {
            mSetWindowStyle::MsgBoxEx(QStringLiteral("before generate faxpreview.tif"),
                platform::forms::kMbOk, QString(), 0);
        }
        if (!FaxService::Doc2Tiff(spool + kPageList, spool + kPreviewName)) {
            // A failed conversion never leads back here, so the fallback cannot loop.
            QFile::remove(spool + kPreviewName);
            const PrintStrategy next
                = job.SendBy == mFaxCommon::kSendByMsfax ? ZQO_VIA_PAGEPLAY : TIF_VIA_CONSOLE;
            mLogger::LogError(0,
                u"Tiff generation is failed, use " + QString::number(next) + u" strategy", source);
            return RunPrintStrategy(next, job, run);
        }
    }
    mPrintPDF::CloseOpenedAcrobat();
    const QStringList entries = QDir(spool).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (QFileInfo(entry).suffix().compare(u"emf", Qt::CaseInsensitive) == 0)
            QFile::remove(spool + entry);
    }
    QFile::remove(spool + kPageList);
    const QString preview = ExistingOutput(spool, kPreviewName);
    if (preview.isEmpty()) {
        ShowTifGenerationFailed(imaging::TakePrintFailure(spool));
        return false;
    }
    job.PreviewTiff = preview;
    job.SendDocument = preview;
    job.CoverInBody = !cover.isEmpty();
    return true;
}

} // namespace mPrintDocuments
