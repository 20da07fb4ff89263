#pragma once

#include <QtGlobal>

namespace qvil::test {

/// How often the threads of a process were put to sleep or taken off their core so far
/// (voluntary and involuntary context switches of all its threads): what a process that
/// should sleep must not add to while nothing happens. 0 when the process is gone.
qint64 ContextSwitches(qint64 pid);

} // namespace qvil::test
