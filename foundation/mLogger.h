#pragma once

#include <QString>
#include <cstdint>

class QDateTime;

/// The one logger of the suite's programs: "Errors.log" (errors and warnings of every program)
/// and the program log, both in the log folder under the user's application data folder, as
/// platform/log writes them. Logging never throws and never fails its caller: a line that
/// cannot be written is dropped.
namespace mLogger {

/// An "Err" line to "Errors.log" and to the program log; clears the thread's error record.
void LogError(std::int32_t number, const QString& description, const QString& source,
    const QString& extra = {});
/// A "War" line to both files; clears the thread's error record.
void LogWarning(const QString& source, const QString& text, std::int32_t number = 0);
/// An "Inf" line to the program log when "LogLevel" is above 0.
void LogInfo(const QString& source, const QString& text, std::int32_t number = 0);
/// When the condition is false: LogError(0, "Assert failed: " + text, source).
void LogAssert(bool condition, const QString& source, const QString& text);

/// The per-thread record of the last failure that failing operations fill and failure paths
/// read; a line number other than 0 is appended to the source of the next LogError.
struct ErrorRecord {
    std::int32_t number = 0;
    QString description;
    int line = 0;
};
ErrorRecord& LastError();
void SetLastError(std::int32_t number, const QString& description, int line = 0);
void ClearLastError();

/// The log folders (created on first use, then cached) and the application data folders
/// (without trailing separator; "" when they cannot be had).
QString GetLogFolder();
QString GetCommonLogFolder();
QString GetAppDataFolder();
QString GetCommonAppDataFolder();

/// For tests: lines carry this local time instead of the clock's; an invalid value returns to
/// the clock.
void SetTimeForTests(const QDateTime& now);

} // namespace mLogger

/// Encloses a run of the main program in its program log: "{ Version=..., CommandLine=..." at
/// construction and "}" at destruction (information lines).
class CExtLogger {
public:
    explicit CExtLogger(const QString& commandLine);
    ~CExtLogger();
    CExtLogger(const CExtLogger&) = delete;
    CExtLogger& operator=(const CExtLogger&) = delete;
};
