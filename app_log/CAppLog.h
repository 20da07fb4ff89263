#pragma once

#include <QString>

/// The log of the suite's native programs: a program log named after the program and the
/// shared "Errors.log", both in the Logs folder, each entry one open, append and close so that
/// several processes share "Errors.log". The logger never fails its caller: an entry that
/// cannot be written is lost.
class CAppLog {
public:
    enum Kind { kInf = 0, kWar = 1, kErr = 2 };

    /// The largest program log kept at start; a larger one is cut to its newest half.
    static constexpr qint64 kTrimLimit = 102400;

    CAppLog() = default;
    virtual ~CAppLog() = default;
    CAppLog(const CAppLog&) = delete;
    CAppLog& operator=(const CAppLog&) = delete;

    /// Reads "LogLevel" (per user: HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE; per machine:
    /// only HKEY_LOCAL_MACHINE; missing or above 3 gives 2), makes the Logs folder under the
    /// per-user or all-users application data folder and opens "<name>.log" and "Errors.log".
    void Init(const QString& name, bool perUser);
    /// Sets the two paths ("" for none), the debug output switch and the level, trims the
    /// program log and writes the start entries.
    void Open(
        const QString& errorLogPath, const QString& programLogPath, bool debugOutput, int logLevel);
    /// An "Err" entry, whatever the level.
    void Error(const QString& location, const QString& message);
    /// An "Inf" entry when level is not above LogLevel.
    void Log(int level, const QString& location, const QString& message);

    int LogLevel() const { return m_logLevel; }
    QString ProgramLogPath() const { return m_programLogPath; }
    QString ErrorLogPath() const { return m_errorLogPath; }

    /// Cuts a file larger than limit to the text after the first line end found in the 4095
    /// bytes from (size - limit / 2) on; the file is replaced in one rename.
    static void TrimFile(const QString& path, qint64 limit);

private:
    void Write(Kind kind, const QString& location, const QString& message);

    QString m_exeFileName;
    QString m_versionText;
    QString m_programLogPath;
    QString m_errorLogPath;
    bool m_debugOutput = true;
    int m_logLevel = 1;
};

/// The process's one logger.
CAppLog& AppLog();
