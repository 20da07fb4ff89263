// Printing one document to the fax printer, and the shell print with wait.
#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/mPrintDocuments.h"

#include <QFileInfo>

namespace mPrintDocuments {

namespace {

// A printing program that never ends must not hold the fax for ever.
constexpr int kPrintProgramTimeoutMs = 5 * 60 * 1000;

bool WaitForProgram(platform::ProcessId pid, const QString& what)
{
    if (pid == 0)
        return true;
    platform::process::ProcessWatch watch(pid);
    if (watch.WaitInSlices(100, platform::process::PumpEvents::Yes, kPrintProgramTimeoutMs)
        != platform::process::kWaitObject0) {
        mLogger::LogError(0, u"the printing program did not end in time: " + what,
            QStringLiteral("mPrintDocuments::PrintFileWait"));
        return false;
    }
    return true;
}

} // namespace

void PrintOneDocument(const QString& path)
{
    FaxPrinterBracket bracket;
    bracket.Open();
    const QString ext = mFileUtils::GetFileExt(path);
    if (ext.compare(u".tif", Qt::CaseInsensitive) == 0
        || ext.compare(u".tiff", Qt::CaseInsensitive) == 0) {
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
        } else {
            WaitForProgram(pid, path);
        }
    } else {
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

} // namespace mPrintDocuments
