#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <functional>

/// A program that a handler running in this process started detached (a drop handler, a
/// browser command): it is nobody's child, so this process takes it up to learn whether it
/// opened its window or ended, and how, as the caller that ran the handler must.
namespace platform::windows {

/// Makes this process take up the programs started from it that outlive their starters (a
/// child subreaper); call before they are started. False when the kernel refuses.
bool TakeUpStartedPrograms();

/// The process of the program (by file name, "QvilWzrd") that this process took up and has not
/// reaped, running or ended; 0 when there is none.
ProcessId TakenUpProgram(const QString& program);

/// How a taken-up program came on.
struct ProgramStart {
    bool ended = false; ///< it ended (also: there was no program to wait for)
    bool failed = false; ///< it ended by a signal or with an exit code other than 0
    bool shown = false; ///< it showed a window that is no message box while it ran
};

/// Runs the event loop until the taken-up process pid (0: none) has ended or shows a window
/// that is no message box, and busy() (this process's own windows, say) no longer holds. Every
/// process this one took up that ended meanwhile is reaped, so none lingers as a process that
/// seems alive.
ProgramStart WaitUntilShownOrEnded(ProcessId pid, const std::function<bool()>& busy);

} // namespace platform::windows
