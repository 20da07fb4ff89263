// The senders of the text commands to the tray and the desktop program, and the start of the
// tray when a command must reach it.
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WinError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"

#include <optional>

namespace mFaxCommon {

namespace {

// A tray that starts shows its window within this time, or the command stays unsent.
constexpr int kTrayStartTimeoutMs = 20000;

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
        // Told by the window table when the tray's window comes, and by the tray's end when
        // it ends first.
        platform::ChangeWatch watch;
        platform::windows::WatchWindows(watch);
        std::optional<platform::process::ProcessWatch> tray;
        if (!TrayMutexExists()) {
            const QString installDir = mCommon::GetInstallDir();
            bool apply = true, pump = true, wait = false;
            std::uint32_t pid = 0;
            if (!mCreateProcess::SuperShell(platform::process::QuoteArgument(installDir + u'/'
                                                + WmCopyDataCommand::kTrayProgram),
                    installDir, 100, 1, 0x20, apply, pump, wait, pid))
                return;
            if (pid != 0) {
                tray.emplace(pid);
                watch.AddDescriptor(tray->Descriptor());
            }
        }
        const auto trayEnded = [&tray] {
            // A tray that gave way to one started at the same moment leaves that one's window to
            // come.
            return (!tray || tray->Wait(0) == platform::process::kWaitObject0)
                && !TrayMutexExists();
        };
        platform::Hwnd window = 0;
        watch.WaitUntil(
            [&] {
                window = FindTrayWindow();
                return window != 0 || trayEnded();
            },
            kTrayStartTimeoutMs);
        if (window == 0 || text.isEmpty())
            return; // the tray ended, or did not show its window in time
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
