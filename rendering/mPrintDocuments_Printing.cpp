// Printing one document to the fax printer, the shell print with wait, and the standalone
// web page print.
#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mMisc.h"
#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/PrintAssociations.h"
#include "outside/imaging/PrintFile.h"
#include "platform/com/Com.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WinError.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "rendering/CPrinterInfo.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/PrintStrategy.h"
#include "rendering/frmWebPrint.h"
#include "rendering/mPrintDocuments.h"
#include "rendering/mPrintDocuments2.h"
#include "rendering/mPrintPDF.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace mPrintDocuments {

namespace {

namespace com = platform::com;

const QString kPrintingSource = QStringLiteral("mPrintDocuments::PrintDocuments_");

// A printing program that never ends must not hold the fax for ever.
int g_printProgramTimeoutMs = 5 * 60 * 1000;
// The print helper gives a web page up at the converters' bound and says why; the wait for it
// is longer by its start and its spooling only, for a helper that hangs past that bound.
constexpr int kWebPrintTimeoutMs = imaging::kConverterTimeoutMs + 60000;
// The picture viewer's job shows up within this time, or it is given up.
constexpr int kPictureJobTimeoutMs = 10000;

bool WaitForProgram(platform::ProcessId pid, const QString& what)
{
    if (pid == 0)
        return true;
    platform::process::ProcessWatch watch(pid);
    if (!WaitForProcessEnd(watch, g_printProgramTimeoutMs)) {
        mLogger::LogError(0, u"the printing program did not end in time: " + what,
            QStringLiteral("mPrintDocuments::PrintFileWait"));
        return false;
    }
    return true;
}

bool ExtIs(const QString& ext, const char16_t* wanted)
{
    return ext.compare(QStringView(wanted), Qt::CaseInsensitive) == 0;
}

// Waits, pumping, until condition() holds, looking again at each change of the spooler's jobs
// (and of the window table, or at the end of a process, when asked); false (logged) after
// timeoutMs.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs, const QString& what, const QString& source,
    const platform::process::ProcessWatch* process = nullptr)
{
    platform::ChangeWatch watch;
    platform::print::WatchJobs(watch);
    if (process)
        watch.AddDescriptor(process->Descriptor());
    if (watch.WaitUntil(condition, timeoutMs, platform::forms::DoEventsOrWait))
        return true;
    mLogger::LogError(0, u"time-out waiting " + what, source);
    return false;
}

// The picture viewer's print entry: it prints the picture to the named printer on its own,
// and the job's appearance in the queue tells that it did.
void PrintPicture(const QString& path)
{
    // The spool copier may take the job before a look at the queue sees it: a newer job id
    // tells that it came all the same.
    const std::uint32_t newestBefore = platform::print::NewestJobId();
    platform::ProcessId pid = 0;
    std::int32_t error = 0;
    if (!platform::shell::ShellExecuteEx(0, QStringLiteral("printto"), path,
            platform::process::QuoteArgument(FaxPrinterBracket::kFaxPrinter), QString(), 6, &pid,
            &error)) {
        ShowShellPrintError(error, path, QStringLiteral("PrintFileWait"));
        return;
    }
    // A viewer that has ended has queued what it printed; one whose job was taken already
    // must not be waited for until the bound.
    std::optional<platform::process::ProcessWatch> viewer;
    if (pid != 0)
        viewer.emplace(pid);
    const auto viewerEnded
        = [&viewer] { return viewer && viewer->Wait(0) == platform::process::kWaitObject0; };
    const QString source = kPrintingSource + u"(image)";
    const QDeadlineTimer timeOut(kPictureJobTimeoutMs);
    const bool queued = WaitUntil(
        [&viewerEnded, newestBefore] {
            return FaxPrinterBracket::PendingJobs() != 0
                || platform::print::NewestJobId() != newestBefore || viewerEnded();
        },
        kPictureJobTimeoutMs, u"for the picture's print job of " + path, source,
        viewer ? &*viewer : nullptr);
    mLogger::LogInfo(
        source, u"PrnInfo.Jobs.Count = " + QString::number(FaxPrinterBracket::PendingJobs()));
    // What was left of the bound, in its milliseconds.
    mLogger::LogInfo(
        source, u"nTimeOut = " + QString::number(queued ? timeOut.remainingTime() : 0));
    if (!queued)
        mLogger::LogError(
            0, QStringLiteral("Exiting on timeout"), kPrintingSource + u"(" + path + u")");
}

void PrintTiff(const QString& path)
{
    // The program is quoted only when the install folder holds blanks; the path always is, and
    // a quote inside it is escaped so it cannot end the argument.
    const QString quotedPath
        = path.contains(u'"') ? platform::process::QuoteArgument(path) : u'"' + path + u'"';
    const QString commandLine
        = platform::process::QuoteArgument(mCommon::GetInstallDir() + u"/Console.exe") + u' '
        + quotedPath + u" /pt " + FaxPrinterBracket::kFaxPrinter;
    std::uint32_t pid = 0;
    if (!StartImagingProgram(commandLine, pid))
        return;
    WaitForProgram(pid, path);
}

// An office document through its program's automation; where the program is not installed,
// through the shell's "printto". Word and Excel differ only in their names and arguments.
struct OfficeProgram {
    QString progId;
    QString collection;
    com::Variant alertsOff;
    std::vector<com::Variant> openArguments;
    bool logCreateFailure;
    com::Variant closeArgument;
};

com::InvokeResult Member(const com::DispatchPtr& object, const QString& name, com::InvokeKind kind,
    std::vector<com::Variant> args = {})
{
    if (!object)
        return std::unexpected(com::ComError { com::kDispEMemberNotFound, {} });
    return object->InvokeByName(name, kind, args);
}

com::DispatchPtr ObjectOf(const com::InvokeResult& result)
{
    return result ? result->ToObject() : nullptr;
}

// "Collection(i)" in the programs' own language calls Item as a method or reads it as a
// property, whichever the collection has.
com::DispatchPtr ItemOf(const com::DispatchPtr& collection, std::int32_t index)
{
    auto item = Member(collection, QStringLiteral("Item"), com::InvokeKind::Method, { index });
    if (!item && item.error().code == com::kDispEMemberNotFound)
        item = Member(collection, QStringLiteral("Item"), com::InvokeKind::PropertyGet, { index });
    return ObjectOf(item);
}

void PrintOutAndWait(const com::DispatchPtr& document, const QString& path)
{
    Member(document, QStringLiteral("PrintOut"), com::InvokeKind::Method);
    WaitUntil([] { return FaxPrinterBracket::PendingJobs() == 0; }, g_printProgramTimeoutMs,
        u"for the print of " + path, kPrintingSource);
}

// The user's running instance prints the document it holds open; the document stays open
// and the program keeps running. False when no running instance holds it.
bool PrintInRunningInstance(const QString& path, const OfficeProgram& program)
{
    auto running = com::GetObject(program.progId);
    if (!running)
        return false;
    const com::DispatchPtr app = *running;
    Member(
        app, QStringLiteral("DisplayAlerts"), com::InvokeKind::PropertyPut, { program.alertsOff });
    const com::DispatchPtr documents
        = ObjectOf(Member(app, program.collection, com::InvokeKind::PropertyGet));
    const auto count = Member(documents, QStringLiteral("Count"), com::InvokeKind::PropertyGet);
    const std::int32_t documentCount = count ? count->ToInt32().value_or(0) : 0;
    for (std::int32_t i = 1; i <= documentCount; ++i) {
        const com::DispatchPtr document = ItemOf(documents, i);
        const auto fullName
            = Member(document, QStringLiteral("FullName"), com::InvokeKind::PropertyGet);
        // Exact, as the file system compares names: on Linux "Letter.doc" and "letter.doc" are
        // two files, and a match without regard to case could print the wrong one.
        if (fullName && fullName->ToText().value_or(QString()) == path) {
            PrintOutAndWait(document, path);
            return true;
        }
    }
    return false;
}

void PrintThroughOffice(const QString& path, const OfficeProgram& program)
{
    const bool inUse = mFileUtils::IsFileInUse(path);
    if (inUse && PrintInRunningInstance(path, program))
        return;
    auto created = com::CreateObject(program.progId);
    if (!created) {
        if (program.logCreateFailure)
            mLogger::LogError(created.error().code,
                u"Cant Create " + program.progId + u'\t' + created.error().description,
                kPrintingSource);
        // A document in use is not handed to the shell: its print command would open it a
        // second time next to the program that holds it.
        if (!inUse)
            PrintFileWait(FaxPrinterBracket::kFaxPrinter, path, 0);
        return;
    }
    const com::DispatchPtr app = *created;
    Member(
        app, QStringLiteral("DisplayAlerts"), com::InvokeKind::PropertyPut, { program.alertsOff });
    const com::DispatchPtr documents
        = ObjectOf(Member(app, program.collection, com::InvokeKind::PropertyGet));
    const auto opened
        = Member(documents, QStringLiteral("Open"), com::InvokeKind::Method, program.openArguments);
    if (const com::DispatchPtr document = ObjectOf(opened)) {
        PrintOutAndWait(document, path);
        Member(
            document, QStringLiteral("Close"), com::InvokeKind::Method, { program.closeArgument });
    } else {
        mLogger::LogError(0, u"cant open " + path + u" in " + program.progId, kPrintingSource);
    }
    std::vector<com::Variant> quit;
    if (program.progId.startsWith(u"Word"))
        quit.push_back(com::Variant(std::int32_t(0)));
    Member(app, QStringLiteral("Quit"), com::InvokeKind::Method, quit);
}

// The hidden web print window prints the page through its print program, which ends once the
// page is spooled or it has failed; "" when it printed, else why not (logged).
QString PrintThroughWebWindow(const QString& location)
{
    const QString source = QStringLiteral("mPrintDocuments::PrintWebPage");
    const int timeoutMs = std::min(g_printProgramTimeoutMs, kWebPrintTimeoutMs);
    frmWebPrint web;
    web.Load();
    const int jobsBefore = FaxPrinterBracket::PendingJobs();
    // The spool copier may take the job before a look at the queue sees it: a newer job id
    // tells that it came all the same.
    const std::uint32_t newestBefore = platform::print::NewestJobId();
    web.PrintPage(location);
    QString failure;
    if (!WaitUntil(
            [&web] { return web.bWebLoad; }, timeoutMs, u"for the page " + location, source)) {
        failure = QStringLiteral("%1 did not load in time").arg(location);
    } else if (!web.PrintFailure().isEmpty()) {
        failure = web.PrintFailure();
    } else if (const platform::ProcessId pid = web.PrintProgram(); pid != 0) {
        // Its end, not any job of the fax printer, ends the wait: another program's job says
        // nothing of this page, and a failure is known at once.
        platform::process::ProcessWatch program(pid);
        if (WaitUntil([&program] { return program.Wait(0) != platform::process::kWaitTimeout; },
                timeoutMs, u"for the print of " + location, source, &program))
            failure = web.PrintFailure();
        else
            failure = QStringLiteral("%1 did not print in time").arg(location);
    } else if (!WaitUntil(
                   [jobsBefore, newestBefore] {
                       return FaxPrinterBracket::PendingJobs() != jobsBefore
                           || platform::print::NewestJobId() != newestBefore;
                   },
                   timeoutMs, u"for the print job of " + location, source)) {
        failure = QStringLiteral("%1 did not print in time").arg(location);
    }
    web.Unload();
    if (!failure.isEmpty())
        mLogger::LogError(0, u"the web page was not printed: " + failure, source);
    return failure;
}

// A document without an extension has no type for an association: what it holds decides. A
// PDF document goes to the PDF viewer, a text or a picture to the print helper.
void PrintByContent(const QString& path)
{
    const QString type = imaging::DocumentTypeByContent(path);
    if (type.isEmpty()) {
        // The run's checks refused it already; a file changed since then prints nothing.
        mLogger::LogError(
            0, u"no extension, and not a text, PDF or picture: " + path, kPrintingSource);
        return;
    }
    if (type == u".pdf") {
        CPrinterInfo printer;
        printer.SetDeviceName(FaxPrinterBracket::kFaxPrinter);
        mPrintPDF::PrintPDF(path, 0, printer);
        PdfViewerOpened = true;
        mMisc::SetRunEndStep(
            QStringLiteral("mPrintPDF.CloseAcrobat"), mPrintPDF::CloseOpenedAcrobat);
        return;
    }
    const QString commandLine
        = platform::process::QuoteArgument(mCommon::GetInstallDir() + u'/' + imaging::kPrintHelper)
        + u' ' + platform::process::QuoteArgument(path) + u' '
        + platform::process::QuoteArgument(FaxPrinterBracket::kFaxPrinter);
    std::uint32_t pid = 0;
    if (!StartImagingProgram(commandLine, pid))
        return;
    WaitForProgram(pid, path);
}

void AssertPrintable(const QString& ext)
{
    mLogger::LogAssert(mPrintDocuments2::CantPrintDocument(ext), kPrintingSource,
        u"CanPrintDocument(" + ext + u")");
}

} // namespace

void PrintOneDocument(const QString& path)
{
    // The helper that prints the document tells why it failed through the document's note: its
    // room is made first, so a full disk is said at once, and a helper that meets one on the
    // way still leaves its reason.
    const imaging::PrintFailureRoom room(path);
    if (!room.Made()) {
        mLogger::LogError(0,
            u"no room for the note of why "_qs + path + u" might not print: " + room.Made().error(),
            QStringLiteral("mPrintDocuments::PrintOneDocument"));
        imaging::KeepPrintFailure(path, room.Made().error());
        return;
    }
    // Only a run marked as printing has its job taken off the fax printer by the capture: one
    // that cannot be marked (no room for the mark) would leave its job queued, and every wait
    // for the queue would wait its whole bound for it.
    const platform::print::PrintingRun printing;
    if (const std::int32_t error = printing.MarkError()) {
        imaging::KeepPrintFailure(path,
            error == platform::kErrorDiskFull
                ? QString::fromLocal8Bit(std::strerror(ENOSPC))
                : QStringLiteral("this run cannot be marked as printing (error %1)").arg(error));
        return;
    }
    FaxPrinterBracket bracket;
    bracket.Open();
    // A store another program holds refuses the print too: the run says so now, in the store's
    // words, rather than after a print helper waited for it again.
    if (!bracket.StoreRefused().isEmpty()) {
        imaging::KeepPrintFailure(path, bracket.StoreRefused());
        return;
    }
    const QString ext = mFileUtils::GetFileExt(path);
    if (ext.isEmpty()) {
        PrintByContent(path);
    } else if (mPrintDocuments2::IsImageFile(path) && mCommon::IsWinXPOrLater()) {
        PrintPicture(path);
    } else if (ExtIs(ext, u".tif") || ExtIs(ext, u".tiff")) {
        AssertPrintable(ext);
        PrintTiff(path);
    } else if (ExtIs(ext, u".doc")) {
        AssertPrintable(ext);
        PrintThroughOffice(path,
            { QStringLiteral("Word.Application"), QStringLiteral("Documents"),
                com::Variant(std::int32_t(0)),
                { com::Variant(path), com::Variant(), com::Variant(true), com::Variant(false),
                    com::Variant(), com::Variant(), com::Variant(false) },
                true, com::Variant(std::int32_t(0)) });
    } else if (ExtIs(ext, u".xls")) {
        AssertPrintable(ext);
        PrintThroughOffice(path,
            { QStringLiteral("Excel.Application"), QStringLiteral("Workbooks"), com::Variant(false),
                { com::Variant(path), com::Variant(), com::Variant(true), com::Variant(),
                    com::Variant(), com::Variant(), com::Variant(true), com::Variant(),
                    com::Variant(), com::Variant(), com::Variant(true) },
                false, com::Variant(false) });
    } else if (mPrintDocuments2::IsHtmlFile(path)) {
        // The window took the helper's note; the run reads the reason from the document's.
        if (const QString failure = PrintThroughWebWindow(path); !failure.isEmpty())
            imaging::RecordPrintFailure(path, failure);
    } else if (ExtIs(ext, u".pdf")) {
        AssertPrintable(ext);
        CPrinterInfo printer;
        printer.SetDeviceName(FaxPrinterBracket::kFaxPrinter);
        mPrintPDF::PrintPDF(path, 0, printer);
        PdfViewerOpened = true;
        // A strategy that leaves the viewer open leaves it to the run's end.
        mMisc::SetRunEndStep(
            QStringLiteral("mPrintPDF.CloseAcrobat"), mPrintPDF::CloseOpenedAcrobat);
    } else {
        AssertPrintable(ext);
        PrintFileWait(FaxPrinterBracket::kFaxPrinter, path, 0);
    }
    // A document whose pages never left the fax printer printed none: the run says why.
    if (!bracket.Close() && !bracket.Failure().isEmpty())
        imaging::RecordPrintFailure(path, bracket.Failure());
}

bool PrintFileWait(const QString& printer, const QString& path, platform::Hwnd owner)
{
    platform::ProcessId pid = 0;
    std::int32_t error = 0;
    // The printer is one argument whatever its name holds (a machine's printer may have blanks
    // or quotes in it).
    if (!platform::shell::ShellExecuteEx(owner, QStringLiteral("printto"), path,
            platform::process::QuoteArgument(printer), QString(), 0, &pid, &error)) {
        ShowShellPrintError(error, path, QStringLiteral("PrintFileWait"));
        return false;
    }
    return WaitForProgram(pid, path);
}

void ShowShellPrintError(std::int32_t errorCode, const QString& path, const QString& procedure)
{
    mLogger::LogError(errorCode, u"ShellPrint(" + path + u") failed", procedure);
    if (errorCode != platform::shell::kErrorNoAssociation)
        return;
    QString ext = mFileUtils::GetFileExt(path);
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    const QString text = Lang().Item(QStringLiteral("LID_SHELL_PRINT_FAILED_TITLE"), ext);
    mSetWindowStyle::MsgBoxEx(text, platform::forms::kMbOk | platform::forms::kMbIconExclamation,
        Lang().Item(QStringLiteral("LID_SHELL_PRINT_FAILED_PROMPT"), QFileInfo(path).fileName()),
        0);
    mMisc::FailureShown(text);
}

QString PrintWebPage(const QString& location)
{
    FaxPrinterBracket bracket;
    bracket.Open();
    const QString failure = PrintThroughWebWindow(location);
    bracket.Close();
    return failure;
}

void SetPrintProgramTimeoutMs(int timeoutMs)
{
    g_printProgramTimeoutMs = timeoutMs;
}

} // namespace mPrintDocuments
