#include "foundation/mLogger.h"

#include "platform/core/FileVersion.h"
#include "platform/core/ThreadState.h"
#include "platform/log/Log.h"

namespace mLogger {

void LogError(
    std::int32_t number, const QString& description, const QString& source, const QString& extra)
{
    try {
        QString fullSource = source;
        if (LastError().line != 0)
            fullSource += u'(' + QString::number(LastError().line) + u')';
        QString text = description;
        if (!extra.isEmpty())
            text += QStringLiteral("\r\n") + extra;
        platform::log::Write(platform::log::Kind::Error, number, fullSource, text);
    } catch (...) {
    }
    ClearLastError();
}

void LogWarning(const QString& source, const QString& text, std::int32_t number)
{
    platform::log::Write(platform::log::Kind::Warning, number, source, text);
    ClearLastError();
}

void LogInfo(const QString& source, const QString& text, std::int32_t number)
{
    platform::log::Write(platform::log::Kind::Info, number, source, text);
}

void LogAssert(bool condition, const QString& source, const QString& text)
{
    if (!condition)
        LogError(0, QStringLiteral("Assert failed: ") + text, source);
}

ErrorRecord& LastError()
{
    // The main thread's is logged with after exit() destroyed the thread_local objects (the
    // steps at a lost display).
    return platform::ThreadState<ErrorRecord>();
}

void SetLastError(std::int32_t number, const QString& description, int line)
{
    ErrorRecord& record = LastError();
    record.number = number;
    record.description = description;
    record.line = line;
}

void ClearLastError()
{
    LastError() = ErrorRecord {};
}

QString GetLogFolder()
{
    return platform::log::LogFolder();
}

QString GetCommonLogFolder()
{
    return platform::log::CommonLogFolder();
}

QString GetAppDataFolder()
{
    return platform::log::AppDataFolder();
}

QString GetCommonAppDataFolder()
{
    return platform::log::CommonAppDataFolder();
}

void SetTimeForTests(const QDateTime& now)
{
    platform::log::SetTimeForTests(now);
}

} // namespace mLogger

CExtLogger::CExtLogger(const QString& commandLine)
{
    mLogger::LogInfo(QStringLiteral("QvilWzrd.exe"),
        QStringLiteral("{ Version=") + platform::ProgramVersionText()
            + QStringLiteral(", CommandLine=") + commandLine);
}

CExtLogger::~CExtLogger()
{
    mLogger::LogInfo(QStringLiteral("QvilWzrd.exe"), QStringLiteral("}"));
}
