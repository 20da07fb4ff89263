#pragma once

#include <QString>

namespace platform::process {

/// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, so that
/// nothing the program opens later (a settings database, a log, the display's connection) takes
/// one of them and receives what the program writes to its standard output or error. Call it
/// first in main(), before Qt or anything else opens a descriptor. False when the null device
/// cannot be opened; the descriptors that could be filled are filled, the others stay closed.
bool KeepStandardStreamsOpen();

/// Says one line on standard error for whoever reads it: the program's name, ": " and the text
/// with its blanks simplified and its control characters escaped (log::EscapeControls),
/// flushed at once. A write that fails (a closed pipe) is dropped.
void SayOnStandardError(const QString& text);
/// Whether the last line SayOnStandardError said in this process says the text too: the same
/// words, letter case and a closing full stop aside, or words that end with ": " and the text
/// (a box's "The fax could not be sent: <reason>."). So a run that ends with a reason a message
/// box already put there does not say it twice.
bool SaidLastOnStandardError(const QString& text);

} // namespace platform::process
