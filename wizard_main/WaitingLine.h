#pragma once

#include "platform/core/Types.h"

/// The line in which runs of the main program wait for the other runs of the world root (a fax
/// handed over while another run shows its wizard). A run takes its place when it starts to
/// wait and keeps it until it ends, so the runs that wait are served in the order they came,
/// whatever windows they show meanwhile (their own "waits" boxes included).
namespace WaitingLine {

/// Takes this run's place at the end of the line; later calls keep the first place. Where no
/// place can be taken (the run folder cannot be used) the run waits as if it had none.
void TakePlace();

enum class Standing {
    None, ///< the run of the process has no place in the line, or this run has none
    Ahead, ///< it took its place before this run did
    Behind, ///< it took its place after this run did
};
/// Where the run of the process stands in the line, seen from this run.
Standing StandingOf(platform::ProcessId pid);

} // namespace WaitingLine
