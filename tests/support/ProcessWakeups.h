#pragma once

#include <QtGlobal>

namespace qvil::test {

/// How often the threads of a process went to sleep so far (the voluntary context switches of
/// all its threads): what a process that should sleep must not add to while nothing happens.
/// Being taken off a core (involuntary) is the machine's load, not the process's doing, so it
/// is not counted. 0 when the process is gone.
qint64 ContextSwitches(qint64 pid);

} // namespace qvil::test
