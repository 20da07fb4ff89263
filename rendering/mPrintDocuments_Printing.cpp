// Printing one document to the fax printer, the shell print with wait, and the standalone
// web page print.
#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/com/Com.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "rendering/CPrinterInfo.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/frmWebPrint.h"
#include "rendering/mPrintDocuments.h"
#include "rendering/mPrintDocuments2.h"
#include "rendering/mPrintPDF.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <optional>

namespace mPrintDocuments {

namespace {

namespace com = platform::com;

const QString kSource = QStringLiteral("mPrintDocuments::PrintDocuments_");

// A printing program that never ends must not hold the fax for ever.
int g_printProgramTimeoutMs = 5 * 60 * 1000;
// The picture viewer's job shows up within this many 1 ms polls, or it is given up.
constexpr int kPictureJobPolls = 10000;

bool WaitForProgram(platform::ProcessId pid, const QString& what)
{
    if (pid == 0)
        return true;
    platform::process::ProcessWatch watch(pid);
    if (watch.WaitInSlices(100, platform::process::PumpEvents::Yes, g_printProgramTimeoutMs)
        != platform::process::kWaitObject0) {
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

// Waits, pumping, until condition() holds; false (logged) after timeoutMs.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs, const QString& what, const QString& source)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            mLogger::LogError(0, u"time-out waiting " + what, source);
            return false;
        }
        QThread::msleep(10);
        platform::forms::DoEvents();
    }
    return true;
}

// The picture viewer's print entry: it prints the picture to the named printer on its own,
// and the job's appearance in the queue tells that it did.
void PrintPicture(const QString& path)
{
    platform::ProcessId pid = 0;
    std::int32_t error = 0;
    if (!platform::shell::ShellExecuteEx(0, QStringLiteral("printto"), path,
            u'"' + FaxPrinterBracket::kFaxPrinter + u'"', QString(), 6, &pid, &error)) {
        ShowShellPrintError(error, path, QStringLiteral("PrintFileWait"));
        return;
    }
    int timeOut = kPictureJobPolls;
    // A viewer that has ended has queued what it printed; one whose job was taken already
    // must not be waited for until the counter runs out.
    std::optional<platform::process::ProcessWatch> viewer;
    if (pid != 0)
        viewer.emplace(pid);
    const auto viewerEnded
        = [&viewer] { return viewer && viewer->Wait(0) == platform::process::kWaitObject0; };
    while (FaxPrinterBracket::PendingJobs() == 0 && timeOut > 0 && !viewerEnded()) {
        QThread::msleep(1);
        platform::forms::DoEvents();
        --timeOut;
    }
    const QString source = kSource + u"(image)";
    mLogger::LogInfo(
        source, u"PrnInfo.Jobs.Count = " + QString::number(FaxPrinterBracket::PendingJobs()));
    mLogger::LogInfo(source, u"nTimeOut = " + QString::number(timeOut));
    if (timeOut == 0 && !viewerEnded())
        mLogger::LogError(0, QStringLiteral("Exiting on timeout"), kSource + u"(" + path + u")");
}

void PrintTiff(const QString& path)
{
    const QString installDir = mCommon::GetInstallDir();
    platform::process::StartOptions options;
    options.workingFolder = installDir;
    options.showWindow = 0;
    options.applyShowWindow = true;
    platform::ProcessId pid = 0;
    const QStringList arguments { path, QStringLiteral("/pt"), FaxPrinterBracket::kFaxPrinter };
    if (platform::process::StartProcess(installDir + u"/Console.exe", arguments, options, &pid)
        != 0) {
        mLogger::LogError(0,
            u"CreateProcess failed, sCmdLine=" + installDir + u"\\Console.exe \"" + path
                + u"\" /pt " + FaxPrinterBracket::kFaxPrinter,
            QStringLiteral("mCreateProcess::SuperShell"));
        return;
    }
    WaitForProgram(pid, path);
}

// An office document through its program's automation; where the program is not installed,
// through the shell's "printto". Word and Excel differ only in their names and arguments.
struct OfficeProgram {
    QString progId;
    QString collection;
    std::vector<com::Variant> openArguments;
    bool logCreateFailure;
    com::Variant closeArgument;
};

void PrintThroughOffice(const QString& path, const OfficeProgram& program)
{
    const bool inUse = mFileUtils::IsFileInUse(path);
    // FIXME: the running instance that holds the document cannot be reached here: the object
    // layer has no running-object lookup, so a document in use prints from a new instance.
    auto created = com::CreateObject(program.progId);
    if (!created) {
        if (program.logCreateFailure)
            mLogger::LogError(created.error().code,
                u"Cant Create " + program.progId + u'\t' + created.error().description, kSource);
        if (!inUse)
            PrintFileWait(FaxPrinterBracket::kFaxPrinter, path, 0);
        return;
    }
    com::DispatchPtr app = *created;
    std::vector<com::Variant> args { com::Variant(std::int32_t(0)) };
    app->InvokeByName(QStringLiteral("DisplayAlerts"), com::InvokeKind::PropertyPut, args);
    std::vector<com::Variant> none;
    const auto collection
        = app->InvokeByName(program.collection, com::InvokeKind::PropertyGet, none);
    com::DispatchPtr documents = collection ? collection->ToObject() : nullptr;
    std::vector<com::Variant> open = program.openArguments;
    const auto opened = documents
        ? documents->InvokeByName(QStringLiteral("Open"), com::InvokeKind::Method, open)
        : com::InvokeResult(std::unexpected(com::ComError { com::kDispEMemberNotFound, {} }));
    if (com::DispatchPtr document = opened ? opened->ToObject() : nullptr) {
        std::vector<com::Variant> print;
        document->InvokeByName(QStringLiteral("PrintOut"), com::InvokeKind::Method, print);
        QThread::msleep(10);
        WaitUntil([] { return FaxPrinterBracket::PendingJobs() == 0; }, g_printProgramTimeoutMs,
            u"for the print of " + path, kSource);
        std::vector<com::Variant> close { program.closeArgument };
        document->InvokeByName(QStringLiteral("Close"), com::InvokeKind::Method, close);
    } else {
        mLogger::LogError(0, u"cant open " + path + u" in " + program.progId, kSource);
    }
    std::vector<com::Variant> quit;
    if (program.progId.startsWith(u"Word"))
        quit.push_back(com::Variant(std::int32_t(0)));
    app->InvokeByName(QStringLiteral("Quit"), com::InvokeKind::Method, quit);
}

// The hidden web print window prints the page; its job tells when it reached the printer.
void PrintThroughWebWindow(const QString& location)
{
    const QString source = QStringLiteral("mPrintDocuments::PrintWebPage");
    frmWebPrint web;
    web.Load();
    const int jobsBefore = FaxPrinterBracket::PendingJobs();
    web.PrintPage(location);
    if (WaitUntil([&web] { return web.bWebLoad; }, g_printProgramTimeoutMs,
            u"for the page " + location, source)) {
        WaitUntil([jobsBefore] { return FaxPrinterBracket::PendingJobs() != jobsBefore; },
            g_printProgramTimeoutMs, u"for the print job of " + location, source);
    }
    web.Unload();
}

void AssertPrintable(const QString& ext)
{
    mLogger::LogAssert(
        mPrintDocuments2::CantPrintDocument(ext), kSource, u"CanPrintDocument(" + ext + u")");
}

} // namespace

void PrintOneDocument(const QString& path)
{
    FaxPrinterBracket bracket;
    bracket.Open();
    const QString ext = mFileUtils::GetFileExt(path);
    if (mPrintDocuments2::IsImageFile(path) && mCommon::IsWinXPOrLater()) {
        PrintPicture(path);
    } else if (ExtIs(ext, u".tif") || ExtIs(ext, u".tiff")) {
        AssertPrintable(ext);
        PrintTiff(path);
    } else if (ExtIs(ext, u".doc")) {
        AssertPrintable(ext);
        PrintThroughOffice(path,
            { QStringLiteral("Word.Application"), QStringLiteral("Documents"),
                { com::Variant(path), com::Variant(), com::Variant(true), com::Variant(false),
                    com::Variant(), com::Variant(), com::Variant(false) },
                true, com::Variant(std::int32_t(0)) });
    } else if (ExtIs(ext, u".xls")) {
        AssertPrintable(ext);
        PrintThroughOffice(path,
            { QStringLiteral("Excel.Application"), QStringLiteral("Workbooks"),
                { com::Variant(path), com::Variant(), com::Variant(true), com::Variant(),
                    com::Variant(), com::Variant(), com::Variant(true), com::Variant(),
                    com::Variant(), com::Variant(), com::Variant(true) },
                false, com::Variant(false) });
    } else if (mPrintDocuments2::IsHtmlFile(path)) {
        PrintThroughWebWindow(path);
    } else if (ExtIs(ext, u".pdf")) {
        AssertPrintable(ext);
        CPrinterInfo printer;
        printer.SetDeviceName(FaxPrinterBracket::kFaxPrinter);
        mPrintPDF::PrintPDF(path, 0, printer);
        PdfViewerOpened = true;
    } else {
        AssertPrintable(ext);
        PrintFileWait(FaxPrinterBracket::kFaxPrinter, path, 0);
    }
    bracket.Close();
}

bool PrintFileWait(const QString& printer, const QString& path, platform::Hwnd owner)
{
    platform::ProcessId pid = 0;
    std::int32_t error = 0;
    if (!platform::shell::ShellExecuteEx(owner, QStringLiteral("printto"), path,
            u'"' + printer + u'"', QString(), 0, &pid, &error)) {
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
    mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_SHELL_PRINT_FAILED_TITLE"), ext),
        platform::forms::kMbOk | platform::forms::kMbIconExclamation,
        Lang().Item(QStringLiteral("LID_SHELL_PRINT_FAILED_PROMPT"), QFileInfo(path).fileName()),
        0);
}

void PrintWebPage(const QString& location)
{
    FaxPrinterBracket bracket;
    bracket.Open();
    PrintThroughWebWindow(location);
    bracket.Close();
}

void SetPrintProgramTimeoutMs(int timeoutMs)
{
    g_printProgramTimeoutMs = timeoutMs;
}

} // namespace mPrintDocuments
