// The senders of the text commands to the tray and the desktop program, and the start of the
// tray when a command must reach it.
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mLogger.h"
#include "platform/core/WinError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "wizard_main/common/WmCopyDataCommand.h"
#include "wizard_main/common/mFaxCommon.h"

#include <QThread>

namespace mFaxCommon {

namespace {

constexpr int kTries = 100;
constexpr int kTryIntervalMs = 100;

bool TrayMutexExists()
{
    return platform::kernel::NamedMutex::Open(WmCopyDataCommand::kTrayMutex) != nullptr;
}

platform::Hwnd FindTrayWindow()
{
    return platform::windows::FindWindow(
        WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
}

// Sends to a found window and waits, within its bound, for the receiver. True whatever the
// receiver did with it (answered, ended meanwhile or did not answer in time: the last is
// logged); false only when the text cannot be sent at all (logged).
bool SendTo(platform::Hwnd window, const QString& text, const QString& source)
{
    if (WmCopyDataCommand::EncodeCommand(text).isEmpty()) {
        mLogger::LogError(platform::kErrorInvalidParameter,
            QStringLiteral("the command cannot be sent"), source, text);
        return false;
    }
    const std::int32_t error = WmCopyDataCommand::SendCommand(window, text);
    if (error == platform::kErrorTimeout) {
        mLogger::LogError(
            error, QStringLiteral("the receiver did not answer in time"), source, text);
    }
    return true;
}

} // namespace

bool NotifyFaxConsole(const QString& text)
{
    const QString source = QStringLiteral("mFaxCommon.NotifyFaxConsole");
    try {
        const platform::Hwnd window = FindTrayWindow();
        return window != 0 && SendTo(window, text, source);
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), source);
        return false;
    }
}

void RunAndNotifyFaxConsole(const QString& text)
{
    try {
        if (!TrayMutexExists()) {
            const QString installDir = mCommon::GetInstallDir();
            bool apply = true, pump = true, wait = false;
            std::uint32_t pid = 0;
            if (!mCreateProcess::SuperShell(platform::process::QuoteArgument(installDir + u'/'
                                                + WmCopyDataCommand::kTrayProgram),
                    installDir, 100, 1, 0x20, apply, pump, wait, pid))
                return;
            bool appeared = false;
            for (int i = 0; i < kTries && !appeared; ++i) {
                QThread::msleep(kTryIntervalMs);
                appeared = TrayMutexExists();
            }
            if (!appeared)
                return;
        }
        platform::Hwnd window = 0;
        for (int i = 0; i < kTries; ++i) {
            window = FindTrayWindow();
            if (window != 0)
                break;
            QThread::msleep(kTryIntervalMs);
            if (!TrayMutexExists())
                return; // the tray ended while we waited for its window
        }
        if (window == 0 || text.isEmpty())
            return;
        SendTo(window, text, QStringLiteral("mFaxCommon.RunAndNotifyFaxConsole"));
    } catch (...) {
        // Reports nothing: the command simply stays unsent.
    }
}

platform::Hwnd FindZedOvizezaWindow()
{
    return platform::windows::FindWindow(
        WmCopyDataCommand::kDesktopWindowClass, WmCopyDataCommand::kDesktopCaption);
}

bool NotifyZedOvizeza(const QString& text)
{
    const QString source = QStringLiteral("mFaxCommon.NotifyZedOvizeza");
    try {
        const platform::Hwnd window = FindZedOvizezaWindow();
        return window != 0 && SendTo(window, text, source);
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), source);
        return false;
    }
}

} // namespace mFaxCommon
