#pragma once

#include <QString>
#include <cstdint>

/// The one way the main program starts another program when it needs its process id or has to
/// wait for its end.
namespace mCreateProcess {

/// Starts the program named at the start of cmdLine ("X.exe" names our program "X"; the rest
/// of the line reaches it unchanged) in currentFolder. With applyShowWindow the show state is
/// handed over. With wait, waits for the program's end in slices of waitSlice ms (below 1
/// counts as 1), handling pending events between slices when pumpMessages; there is no overall
/// limit. creationFlags is accepted, priorities are not applied. processId is 0 on entry and the
/// new process's id on success. False, with one error line naming the command line, when the
/// program cannot be started. With endWithRun the program ends with this run
/// (platform::process::StartOptions::endWithRun); without it, as a HelpersEndWithRun asks.
bool SuperShell(const QString& cmdLine, const QString& currentFolder, std::int32_t waitSlice,
    std::int16_t showWindow, std::uint32_t creationFlags, bool& applyShowWindow, bool& pumpMessages,
    bool& wait, std::uint32_t& processId, bool endWithRun = false);

} // namespace mCreateProcess
