#pragma once

#include <QString>
#include <cstdint>

class CLang;

/// The library's own log and the state every object of one process shares: the log file that
/// the client names, and the language object the texts come from.
namespace mMain {

/// The library's log file; empty (nothing is written) until a client names one.
QString LogFilename();
void SetLogFilename(const QString& path);

/// The library's language object (main section "Webrelay"); renewed by every CWebrelay.
CLang& Lang();
void RenewLang();

/// Appends "MM/DD/YY hh:mm:ss <kind>[<number>] in <source>[: <text>]" with CR LF; does nothing
/// while no file is named; a failure to write is ignored.
void WriteLogLine(
    const QString& source, const QString& text, std::int32_t number, const QString& kind);
/// An "Err" line; the extra text goes on a line of its own after the description.
void LogError(std::int32_t number, const QString& description, const QString& source,
    const QString& extra = {});
void LogWarning(const QString& source, const QString& text, std::int32_t number = 0);
void LogMessage(const QString& source, const QString& text, std::int32_t number = 0);
/// When the condition is false: LogError(0, "ASSERT FAILED - " + expression, source).
void LogAssert(bool condition, const QString& source, const QString& expression);

/// The cause of the last error the library met ("<source>: <description>"), named or not a log
/// file, so that a caller can say why a call failed in its own log; "" when none since the
/// last ClearLastFault.
QString LastFault();
void ClearLastFault();

} // namespace mMain
