#pragma once

#include <QString>
#include <cstdint>

class QDateTime;

/// The suite's two log files, in the log folder under the user's application data folder:
/// "Errors.log", which every program appends its errors and warnings to with its name and
/// version, and the program log, one per program, which holds every line of that program with
/// a tag that tells its processes apart. A program log larger than 100 KiB is renewed at the
/// first line a process writes to it, and the one renewed is kept as "<program>.old.log" (in
/// place of the one kept before). Writing never throws and never fails its caller: a
/// line that cannot be written is dropped, except that an error or warning that "Errors.log"
/// cannot take goes to standard error ("log: <folder>/Errors.log cannot be written (<the
/// system's reason>): <the entry>").
namespace platform::log {

enum class Kind {
    Error, ///< "Err": to "Errors.log", then to the program log
    Warning, ///< "War": likewise
    Info, ///< "Inf": to the program log only, and only when "LogLevel" is above 0
};

/// Writes one entry, always one line: control characters in the source or the text (a line
/// end, an escape sequence in a number, a name or a file name) are written escaped
/// (EscapeControls), so no entry can start a line that looks like another. Nothing is written
/// when there is no log folder.
void Write(Kind kind, std::int32_t number, const QString& source, const QString& text);

/// The text as it goes into a log line: CR, LF and TAB as "\r", "\n" and "\t", every other
/// control character (U+0000 to U+001F, U+007F to U+009F) as "\x" and two hexadecimal digits,
/// the Unicode line and paragraph separators as "\u2028" and "\u2029", and the format
/// characters that show nothing or turn the line round (the right-to-left mark, the zero-width
/// space, the byte-order mark, the soft hyphen ...) and halves of surrogate pairs standing
/// alone as "\u" and four hexadecimal digits ("\U" and eight beyond the basic plane). Anything
/// else, backslashes included, stays as it is.
QString EscapeControls(const QString& text);

/// The log folders, created on first use and then kept for the world root; "" when the
/// application data folder cannot be had.
QString LogFolder();
QString CommonLogFolder();
/// The application data folders without trailing separator; "" when they cannot be had.
QString AppDataFolder();
QString CommonAppDataFolder();

/// For tests: lines carry this local time instead of the clock's; an invalid value returns to
/// the clock.
void SetTimeForTests(const QDateTime& now);

} // namespace platform::log
