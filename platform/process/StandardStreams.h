#pragma once

#include <QString>

namespace platform::process {

/// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, so that
/// nothing the program opens later (a settings database, a log, the display's connection) takes
/// one of them and receives what the program writes to its standard output or error. Call it
/// first in main(), before Qt or anything else opens a descriptor. False when the null device
/// cannot be opened; the descriptors that could be filled are filled, the others stay closed.
bool KeepStandardStreamsOpen();

/// Keeps the toolkit's notices that say nothing of the program's work off standard error, so
/// that a run's standard error holds its own lines: that the session has no runtime folder
/// (XDG_RUNTIME_DIR unset, as from ssh or cron: the suite finds its programs' meeting place
/// without one), and, on the headless platform, that it cannot raise, size or shape a window as
/// a desktop would. Every other message reaches the handler that was installed before, or
/// standard error as the toolkit writes it. Call it in main() before the application object is
/// made; a second call changes nothing.
void QuietToolkitNotices();

/// Says one line on standard error for whoever reads it: the program's name, ": " and the text
/// with its blanks simplified and its control characters escaped (log::EscapeControls),
/// flushed at once. A write that fails (a closed pipe) is dropped.
void SayOnStandardError(const QString& text);
/// Whether the last line SayOnStandardError said in this process says the text too: the same
/// words, letter case and a closing full stop aside, or words that end with ": " and the text
/// (a box's "The fax could not be sent: <reason>."). So a run that ends with a reason a message
/// box already put there does not say it twice.
bool SaidLastOnStandardError(const QString& text);

/// Whether the program was asked only for its help: its one argument is "--help" or "-h". Then
/// the usage text is written to standard output and the caller ends with 0, before it reads or
/// writes anything of the world root. Any other command line, false, and nothing is written.
[[nodiscard]] bool AnswerHelp(int argc, char** argv, const char* usage);

} // namespace platform::process
