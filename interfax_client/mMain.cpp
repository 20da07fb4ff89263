#include "interfax_client/mMain.h"

#include "foundation/CLang.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QFile>
#include <memory>

namespace mMain {
namespace {

QString& TheLogFilename()
{
    static QString name;
    return name;
}

std::unique_ptr<CLang>& TheLang()
{
    static std::unique_ptr<CLang> lang;
    return lang;
}

QString& TheLastFault()
{
    static QString fault;
    return fault;
}

} // namespace

QString LogFilename()
{
    return TheLogFilename();
}

void SetLogFilename(const QString& path)
{
    TheLogFilename() = path;
}

CLang& Lang()
{
    if (!TheLang())
        RenewLang();
    return *TheLang();
}

void RenewLang()
{
    auto lang = std::make_unique<CLang>();
    lang->InitEx(QStringLiteral("Webrelay"));
    TheLang() = std::move(lang);
}

void WriteLogLine(
    const QString& source, const QString& text, std::int32_t number, const QString& kind)
{
    const QString path = TheLogFilename();
    if (path.isEmpty())
        return;
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yy HH:mm:ss"))
        + QLatin1Char(' ') + kind + QLatin1Char('[') + QString::number(number)
        + QStringLiteral("] in ") + source;
    if (!text.isEmpty())
        line += QStringLiteral(": ") + text;
    // One entry is one line, whatever a number, a name or the service's answer holds.
    line = platform::log::EscapeControls(line) + QStringLiteral("\r\n");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8());
}

void LogError(
    std::int32_t number, const QString& description, const QString& source, const QString& extra)
{
    TheLastFault() = source + QStringLiteral(": ")
        + (description.isEmpty() ? QStringLiteral("error %1").arg(number) : description);
    WriteLogLine(source,
        extra.isEmpty() ? description : description + QStringLiteral("\r\n") + extra, number,
        QStringLiteral("Err"));
}

void LogWarning(const QString& source, const QString& text, std::int32_t number)
{
    WriteLogLine(source, text, number, QStringLiteral("War"));
}

void LogMessage(const QString& source, const QString& text, std::int32_t number)
{
    WriteLogLine(source, text, number, QStringLiteral("War"));
}

QString LastFault()
{
    return TheLastFault();
}

void ClearLastFault()
{
    TheLastFault().clear();
}

void LogAssert(bool condition, const QString& source, const QString& expression)
{
    if (!condition)
        LogError(0, QStringLiteral("ASSERT FAILED - ") + expression, source);
}

} // namespace mMain
