/*
 * Waits on detached programs as if they were direct children: once this process is a subreaper,
 * orphaned descendants are reparented to it, so waitid and waitpid accept their pids.
 * TakeUpStartedPrograms must come first, then TakenUpProgram finds the pid, which
 * WaitUntilShownOrEnded polls. The lookup leaves an ended program unreaped, so the wait can still
 * read its exit status.
 */
#include "platform/windows/StartedProgram.h"

#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"

#include <QEventLoop>
#include <QTimer>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace platform::windows {

namespace {

// True when the process shows a window that is not a message box: its main window is open.
bool ShowsAForm(ProcessId pid)
{
    for (const WindowInfo& window : EnumWindows()) {
        if (window.process == pid && window.visible
            && window.className != QLatin1String(platform::forms::kDialogWindowClass))
            return true;
    }
    return false;
}

} // namespace

bool TakeUpStartedPrograms()
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

ProcessId TakenUpProgram(const QString& program)
{
    for (const ProcessId pid : process::FindProcessesByName(program)) {
        // Asked without reaping it: only a child of this process answers.
        siginfo_t info = {};
        // With WNOHANG this also returns 0 for a child still running, so either state matches.
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return pid;
    }
    return 0;
}

ProgramStart WaitUntilShownOrEnded(ProcessId pid, const std::function<bool()>& busy)
{
    ProgramStart start;
    start.ended = pid == 0;
    const auto done = [&] {
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (ProcessId(ended) != pid)
                continue;
            start.ended = true;
            // Exit code 3 fails, and so does a signal, where WIFEXITED is false.
            start.failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        }
        // Tested after reaping, so an end during busy() is recorded and reported later.
        if (busy && busy())
            return false;
        if (!start.ended && ShowsAForm(pid))
            start.shown = true;
        return start.ended || start.shown;
    };
    // With pid 0 and nothing busy, this returns without entering the event loop.
    if (done())
        return start;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
    return start;
}

} // namespace platform::windows
