// The senders of the text commands to the companion windows (the tray, the desktop program, the
// mail program), and the start of the tray when a command must reach it.
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"

#include <QSet>
#include <cstdio>
#include <optional>

namespace mFaxCommon {

namespace {

// A tray that starts shows its window within this time, or the command stays unsent.
constexpr int kTrayStartTimeoutMs = 20000;
// Starts of a tray that each ended without showing its window before the command is given up.
constexpr int kTrayStarts = 3;

bool TrayMutexExists()
{
    return platform::kernel::NamedMutex::Open(WmCopyDataCommand::kTrayMutex) != nullptr;
}

// How long a program waits for a companion window (the tray's, the desktop program's, the mail
// program's) to take a command: about as long as a user waits for a program that has done its
// work to end. One that does not answer (stopped, or hung) gets its commands all the same, and
// is not waited for again.
constexpr int kCompanionAnswerMs = 10000;

// Sends to a found window, as SendToCompanion. True whatever the receiver did with it
// (answered, ended meanwhile or did not answer in time); false only when the text cannot be sent
// at all (logged).
bool SendTo(
    platform::Hwnd window, const QString& text, const QString& source, const char* notAnswered)
{
    if (WmCopyDataCommand::EncodeCommand(text).isEmpty()) {
        mLogger::LogError(platform::kErrorInvalidParameter,
            QStringLiteral("the command cannot be sent"), source, text);
        return false;
    }
    (void)SendToCompanion(window, text, source, QString::fromLatin1(notAnswered));
    return true;
}

constexpr char kTrayNotAnswered[] = "the tray program Watchpost did not answer within %1 "
                                    "seconds; its balloons and fax console may not show this "
                                    "until it answers again";
constexpr char kDesktopNotAnswered[] = "the desktop fax window QvilDesktop did not answer within "
                                       "%1 seconds; it may not show this until it answers again";

} // namespace

std::int32_t SendToCompanion(
    platform::Hwnd window, const QString& text, const QString& source, const QString& notAnswered)
{
    static QSet<platform::Hwnd> silent;
    const std::int32_t error = WmCopyDataCommand::SendCommand(
        window, text, silent.contains(window) ? 0 : kCompanionAnswerMs);
    if (error == platform::kErrorTimeout && !silent.contains(window)) {
        silent.insert(window);
        const QString words = notAnswered.arg(kCompanionAnswerMs / 1000);
        mLogger::LogWarning(source, words);
        std::fprintf(
            stderr, "%s: %s\n", qUtf8Printable(platform::ProgramName()), qUtf8Printable(words));
        std::fflush(stderr);
    }
    return error;
}

bool NotifyFaxConsole(const QString& text)
{
    const QString source = QStringLiteral("mFaxCommon.NotifyFaxConsole");
    try {
        const platform::Hwnd window = WmCopyDataCommand::FindTray();
        return window != 0 && SendTo(window, text, source, kTrayNotAnswered);
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), source);
        return false;
    }
}

void RunAndNotifyFaxConsole(const QString& text)
{
    const QString source = QStringLiteral("mFaxCommon.RunAndNotifyFaxConsole");
    try {
        // Told by the window table when the tray's window comes, and by the end of a tray this
        // run started.
        platform::ChangeWatch watch;
        platform::windows::WatchWindows(watch);
        std::optional<platform::process::ProcessWatch> tray;
        int starts = 0;
        platform::Hwnd window = 0;
        for (;;) {
            if (!TrayMutexExists()) {
                // A tray that ended without its window (it gave way to one that was ending, or
                // failed at its start) is started again, a few times at most.
                if (starts == kTrayStarts) {
                    mLogger::LogError(0,
                        QStringLiteral("the tray ended %1 times without showing its window")
                            .arg(starts),
                        source, text);
                    return;
                }
                ++starts;
                const QString installDir = mCommon::GetInstallDir();
                bool apply = true, pump = true, wait = false;
                std::uint32_t pid = 0;
                if (!mCreateProcess::SuperShell(platform::process::QuoteArgument(installDir + u'/'
                                                    + WmCopyDataCommand::kTrayProgram),
                        platform::process::SessionFolder(), 100, 1, 0x20, apply, pump, wait, pid))
                    return; // logged
                if (tray)
                    watch.RemoveDescriptor(tray->Descriptor());
                tray.reset();
                if (pid != 0) {
                    tray.emplace(pid);
                    watch.AddDescriptor(tray->Descriptor());
                }
            } else if (!tray) {
                // Another program's tray holds the mutex: its end is not told to this run, so
                // it is looked for now and then while its window is awaited.
                watch.AddDescriptor(-1);
            }
            const auto trayGone = [&tray] {
                // A tray that gave way to one started at the same moment leaves that one's
                // window to come.
                return (!tray || tray->Wait(0) == platform::process::kWaitObject0)
                    && !TrayMutexExists();
            };
            const bool settled = watch.WaitUntil(
                [&] {
                    window = WmCopyDataCommand::FindTray();
                    return window != 0 || trayGone();
                },
                kTrayStartTimeoutMs);
            if (window != 0)
                break;
            if (!settled) {
                mLogger::LogError(platform::kErrorTimeout,
                    QStringLiteral("the tray did not show its window in time"), source, text);
                return;
            }
        }
        if (!text.isEmpty())
            SendTo(window, text, source, kTrayNotAnswered);
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), source, text);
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
        return window != 0 && SendTo(window, text, source, kDesktopNotAnswered);
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), source);
        return false;
    }
}

} // namespace mFaxCommon
