/*
 * Looks for another process with this program's name and brings one of its windows to the
 * foreground. The search goes process by process, and within a process through the system's window
 * list, ending at the first window that qualifies.
 */
#include "main_services/mPrevInstance.h"

#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"

#include <unistd.h>

namespace mPrevInstance {

namespace {

// The class of the program's hidden application window, which is never brought forward.
constexpr char kMainWindowClass[] = "ThunderRT6Main";

// The window of one process to bring forward: a visible one, else its hidden import window.
platform::Hwnd FoundWindow(platform::ProcessId process)
{
    for (const platform::windows::WindowInfo& info : platform::windows::EnumWindows()) {
        if (info.process != process)
            continue;
        if (info.visible) {
            // A visible window of the main class does not end the search; the loop goes on to the
            // process's next window.
            if (info.className != QLatin1StringView(kMainWindowClass))
                return info.handle;
        } else if (info.className == QLatin1StringView(platform::forms::kFormWindowClass)
            && info.caption == QLatin1StringView(kImportWindowCaption)) {
            // The window is hidden here, so it must be shown before the caller asks for the
            // foreground.
            platform::windows::ShowWindow(info.handle, platform::windows::kSwShow);
            return info.handle;
        }
    }
    return 0;
}

} // namespace

platform::Hwnd ActivatePrevInstaceWindow()
{
    const auto self = platform::ProcessId(::getpid());
    for (const platform::ProcessId process :
        platform::process::FindProcessesByName(platform::ProgramName())) {
        // The search by name can find this process too; without the skip it could activate its own
        // window.
        if (process == self)
            continue;
        if (const platform::Hwnd window = FoundWindow(process)) {
            platform::windows::SetForegroundWindow(window);
            return window;
        }
    }
    return 0;
}

QString GetWindowCaption(platform::Hwnd window)
{
    const auto info = platform::windows::GetWindowInfo(window);
    return info ? info->caption : QString();
}

} // namespace mPrevInstance
