#pragma once

namespace platform::process {

/// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, so that
/// nothing the program opens later (a settings database, a log, the display's connection) takes
/// one of them and receives what the program writes to its standard output or error. Call it
/// first in main(), before Qt or anything else opens a descriptor. False when the null device
/// cannot be opened; the descriptors that could be filled are filled, the others stay closed.
bool KeepStandardStreamsOpen();

} // namespace platform::process
