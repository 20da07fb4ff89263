#pragma once

#include <QString>
#include <cstdint>

class QDateTime;

/// The suite's two log files, in the log folder under the user's application data folder:
/// "Errors.log", which every program appends its errors and warnings to with its name and
/// version, and the program log, one per program, which holds every line of that program with
/// a tag that tells its processes apart. Writing never throws and never fails its caller: a
/// line that cannot be written is dropped.
namespace platform::log {

enum class Kind {
    Error, ///< "Err": to "Errors.log", then to the program log
    Warning, ///< "War": likewise
    Info, ///< "Inf": to the program log only, and only when "LogLevel" is above 0
};

/// Writes one entry. The text is written as it is: one holding CR LF spans several lines, the
/// later ones without date, tag or kind. Nothing is written when there is no log folder.
void Write(Kind kind, std::int32_t number, const QString& source, const QString& text);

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
