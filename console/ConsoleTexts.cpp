#include "console/ConsoleTexts.h"

#include "foundation/CLang.h"
#include "transports/mTelvox.h"
#include "tray/mMain.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>

namespace ConsoleTexts {

QString FormatSizeKB(std::int64_t bytes, const QString& pattern)
{
    std::int64_t kilobytes = bytes / 1024;
    if (kilobytes == 0 && bytes > 0)
        kilobytes = 1;
    const QString digits = QString::number(kilobytes);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += digits[i];
    }
    QString text = pattern;
    return text.replace(u"%d"_qs, grouped, Qt::CaseInsensitive);
}

namespace {

// The locale's time pictures without seconds and without the zone's name, made once a locale:
// a refill formats thousands of dates.
struct TimePictures {
    QString localeName;
    QString noSeconds;
    QString general;
};

const TimePictures& Pictures(const QLocale& locale)
{
    static TimePictures pictures;
    if (pictures.localeName != locale.name() || pictures.general.isEmpty()) {
        pictures.localeName = locale.name();
        // Whatever the locale's picture, the seconds never show in the short form.
        pictures.noSeconds = locale.timeFormat(QLocale::ShortFormat);
        pictures.noSeconds.remove(QRegularExpression(QStringLiteral("[:.]?s+")));
        pictures.noSeconds.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        pictures.noSeconds = pictures.noSeconds.trimmed();
        // The long time without the zone's name, which the system's own date texts do not show.
        pictures.general = locale.timeFormat(QLocale::LongFormat);
        pictures.general.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        pictures.general = pictures.general.trimmed();
    }
    return pictures;
}

} // namespace

QString FormatDate(const QDateTime& when, DateStyle style)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    const TimePictures& pictures = Pictures(locale);
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (style == DateStyle::NoSeconds)
        return date + u' '
            + locale.toString(QTime(when.time().hour(), when.time().minute()), pictures.noSeconds);
    if (when.time() == QTime(0, 0))
        return date;
    return date + u' ' + locale.toString(when.time(), pictures.general);
}

QString MinutesAndSeconds(std::int32_t seconds)
{
    seconds = std::max(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString InterfaxStatusText(std::int32_t status)
{
    return Lang().Item(status < 0 ? QStringLiteral("LID_INTERFAX_STATUS_PENDING")
            : status == 0         ? QStringLiteral("LID_INTERFAX_STATUS_OK")
                                  : QStringLiteral("LID_INTERFAX_STATUS_ERROR"));
}

QString SortableDate(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
}

std::int32_t EngineRetriesMade(std::int32_t counted, std::optional<std::int32_t> log)
{
    // A fax waiting in the pending list has not made its last scheduled retry yet.
    const bool waiting = log && *log == 8;
    return std::max<std::int32_t>(0, waiting ? counted - 1 : counted);
}

QString MsFaxXpStatusText(std::int32_t status)
{
    QStringList texts;
    for (const std::int32_t bit : { 1, 2, 8, 16, 32, 64, 128, 256, 512, 1024, 2048 }) {
        if (status & bit)
            texts << Lang().Item(QStringLiteral("LID_MSFAXXP_OUTBOX_STATUS_%1").arg(bit));
    }
    return texts.join(u',');
}

QString MsFaxXpStatusExText(std::int32_t code)
{
    if (code == 0)
        return {};
    if (code >= 1 && code <= 19)
        return Lang().Item(QStringLiteral("LID_MSFAXXP_OUTBOX_STATUSEX_%1").arg(code));
    if (code == 0x1000000)
        return Lang().Item(QStringLiteral("LID_MSFAXXP_OUTBOX_STATUSEX_H1000000"));
    return QString::number(code);
}

QString BagEntry(const QString& name, const QString& value)
{
    QString flat = value;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    return name + u'=' + flat + u"\r\n";
}

std::optional<QString> BagValue(const QString& bag, const QString& name)
{
    const QString start = name + u'=';
    for (const QString& line : bag.split(u"\r\n"_qs)) {
        if (line.startsWith(start))
            return line.mid(start.size());
    }
    return std::nullopt;
}

namespace {

// The names a bag holds whose labels the language file has.
const std::pair<const char*, const char*> kLabels[] = {
    { "BroadcastingID", "LID_PROP_BroadcastingID" },
    { "Comments", "LID_PROP_Comments" },
    { "Company", "LID_PROP_Company" },
    { "CoverPage", "LID_PROP_CoverPage" },
    { "CSID", "LID_PROP_CSID" },
    { "Date", "LID_PROP_Date" },
    { "Duration", "LID_PROP_Duration" },
    { "ErrorDesc", "LID_PROP_ErrorDesc" },
    { "FileName", "LID_PROP_FileName" },
    { "Files", "LID_PROP_Files" },
    { "From", "LID_PROP_From" },
    { "ID", "LID_PROP_ID" },
    { "Log", "LID_PROP_Log" },
    { "Number", "LID_PROP_Number" },
    { "Pages", "LID_PROP_Pages" },
    { "PagesSent", "LID_PROP_PagesSent" },
    { "Port", "LID_PROP_Port" },
    { "Priority", "LID_PROP_Priority" },
    { "ReceiveTime", "LID_PROP_ReceiveTime" },
    { "RemoteID", "LID_PROP_RemoteID" },
    { "Resolution", "LID_PROP_Resolution" },
    { "RetryCount", "LID_PROP_RetryCount" },
    { "Size", "LID_PROP_Size" },
    { "Speed", "LID_PROP_Speed" },
    { "Status", "LID_PROP_Status" },
    { "SubmissionTime", "LID_PROP_SubmissionTime" },
    { "Subject", "LID_PROP_Subject" },
    { "ToCompany", "LID_PROP_ToCompany" },
    { "ToName", "LID_PROP_ToName" },
    { "TSID", "LID_PROP_TSID" },
    { "UserFaxNumber", "LID_PROP_UserFaxNumber" },
    { "UserVoiceNumber", "LID_PROP_UserVoiceNumber" },
};

// Codes of the engine's own that say nothing a person needs: the list again, the completion
// code behind the status text, the line's hang-up code.
constexpr const char* kInternalNames[] = { "HangupCode", "Queue", "StatusIDX" };

bool OneOf(const QString& name, const auto& names)
{
    for (const char* known : names) {
        if (name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString Label(const QString& name)
{
    for (const auto& [known, key] : kLabels) {
        if (name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0)
            return Lang().Item(QLatin1StringView(key));
    }
    // Any other name in words: "SenderCompany" as "Sender company", "TSID" as it is.
    QString words;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool wordStart = i > 0 && c.isUpper() && name[i - 1].isLower();
        if (wordStart)
            words += u' ';
        words += wordStart ? c.toLower() : c;
    }
    return words;
}

// The text of a status code by the meaning the row's own source gives it.
QString StatusText(const QString& source, const QString& name, const QString& value)
{
    bool ok = false;
    const qint64 number = value.trimmed().toLongLong(&ok);
    const auto is = [&name](const char* known) {
        return name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0;
    };
    // A manual reception: 1 received, 0 failed.
    if (source == u"TJ" && is("Status") && ok && (number == 0 || number == 1))
        return Lang().Item(
            number == 1 ? u"LID_TELVOX_STATUS_OK"_qs : u"LID_TELVOX_STATUS_ERROR"_qs);
    // InterFax: below 0 still to be sent, 0 done, above 0 failed.
    if (source == u"IF" && (is("Status") || is("MessageStatus")) && ok)
        return InterfaxStatusText(std::int32_t(number));
    // The fax service: a job's status bits and its extended status code.
    if (source == u"MS" && is("Status") && ok)
        return MsFaxXpStatusText(std::int32_t(number));
    if (source == u"MS" && is("ExtendedStatusCode") && ok)
        return MsFaxXpStatusExText(std::int32_t(number));
    // The engine's status is a text of its own already.
    return value;
}

QString Value(const QString& source, const QString& name, const QString& value)
{
    const auto is = [&name](const char* known) {
        return name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0;
    };
    bool ok = false;
    const qint64 number = value.trimmed().toLongLong(&ok);
    // The engine's lists by their codes.
    const std::pair<qint64, const char*> lists[]
        = { { 1, "LID_PROP_LOG_1" }, { 2, "LID_PROP_LOG_2" }, { 3, "LID_PROP_LOG_3" },
              { 4, "LID_PROP_LOG_4" }, { 8, "LID_PROP_LOG_8" } };
    for (const auto& [code, key] : lists) {
        if (is("Log") && ok && number == code)
            return Lang().Item(QLatin1StringView(key));
    }
    if (is("Resolution") && ok)
        return Lang().Item(number == 0 ? u"LID_PROP_RESOLUTION_0"_qs : u"LID_PROP_RESOLUTION_1"_qs);
    if (is("Speed") && ok)
        return Lang().Item(u"LID_PROP_SPEED_FORMAT"_qs, value.trimmed());
    if (is("Size") && ok)
        return FormatSizeKB(number, u"%d KB"_qs);
    if (is("Duration") && ok && number >= 0)
        return MinutesAndSeconds(std::int32_t(number));
    return StatusText(source, name, value);
}

QString EngineRetriesMadeText(const QString& count, const QString& log)
{
    bool ok = false;
    const std::int32_t counted = count.trimmed().toInt(&ok);
    if (!ok)
        return count;
    bool known = false;
    const std::int32_t list = log.trimmed().toInt(&known);
    return QString::number(
        EngineRetriesMade(counted, known ? std::optional<std::int32_t>(list) : std::nullopt));
}

// A date entry of the bag's user data ("yyyymmddhhmmss") in the locale's form.
QString UserDataDate(const QString& entry, const QString& value)
{
    QDateTime when;
    if (!mMain::ExtactDatePropFromStr(entry + u'=' + value, entry, u"\r\n"_qs, when))
        return value;
    return FormatDate(when, DateStyle::General);
}

} // namespace

QString PropertiesText(const QString& bag, const QString& folder, const QString& rowKey)
{
    const QString source = rowKey.left(2);
    const QStringList lines = bag.split(u"\r\n"_qs);
    QStringList shown;
    QString sentDate;
    QString sentTime;
    QString date;
    QString time;
    QString retryDate;
    QString retryTime;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString name = line.left(equals);
        QString value = line.mid(equals + 1);
        if (name.compare(u"UserData"_qs, Qt::CaseInsensitive) == 0 && value == u"{") {
            // The user data block: ".Name=value" entries up to the closing brace.
            for (++i; i < lines.size() && lines[i] != u"}"; ++i) {
                const QString& entry = lines[i];
                const qsizetype at = entry.indexOf(u'=');
                if (!entry.startsWith(u'.') || at < 2 || entry.mid(at + 1).trimmed().isEmpty())
                    continue;
                const QString entryName = entry.mid(1, at - 1);
                const QString entryValue = entry.mid(at + 1).trimmed();
                shown << Label(entryName) + u": "
                        + (entryName.compare(u"SubmissionTime"_qs, Qt::CaseInsensitive) == 0
                                ? UserDataDate(entry.left(at), entryValue)
                                : entryValue);
            }
            continue;
        }
        // Further file names follow on lines of their own, each line before ending in a TAB.
        QStringList files { value };
        while (files.last().endsWith(u'\t') && i + 1 < lines.size()) {
            files.last().chop(1);
            files << lines[++i];
        }
        if (files.size() > 1)
            value = files.join(u"\n    "_qs);
        const auto is = [&name](const char* known) {
            return name.compare(QLatin1StringView(known), Qt::CaseInsensitive) == 0;
        };
        if (is("SentDate") || is("SentTime") || is("Date") || is("Time") || is("RetryDate")
            || is("RetryTime")) {
            (is("SentDate")           ? sentDate
                    : is("SentTime")  ? sentTime
                    : is("Date")      ? date
                    : is("Time")      ? time
                    : is("RetryDate") ? retryDate
                                      : retryTime)
                = value;
            continue;
        }
        if (value.trimmed().isEmpty() || OneOf(name, kInternalNames))
            continue;
        if (is("Port") && value.trimmed() == u"0")
            continue;
        if (is("RetryCount") && source == u"TV")
            value = EngineRetriesMadeText(value, BagValue(bag, u"Log"_qs).value_or(QString()));
        // A code whose text is empty (no extended status) says nothing either.
        if (const QString text = Value(source, name, value); !text.trimmed().isEmpty())
            shown << Label(name) + u": " + text;
    }
    // The engine's date and time texts, each pair one moment.
    const auto moment = [](const QString& day, const QString& clock) {
        return day.trimmed().isEmpty()
            ? QString()
            : FormatDate(mTelvox::TelvoxStr2Date(day, clock), DateStyle::NoSeconds);
    };
    QStringList moments;
    if (const QString sent = moment(sentDate, sentTime); !sent.isEmpty())
        moments << Lang().Item(folder == u"INBOX" ? u"LID_PROP_RECEIVED"_qs : u"LID_PROP_SENT"_qs)
                + u": " + sent;
    // A received fax's date is its arrival again, not a schedule. A fax waiting for a retry is
    // tried next at the retry's moment, as its status in the list says: its schedule was the
    // first try's.
    const QString nextTry = folder == u"INBOX" ? QString() : moment(retryDate, retryTime);
    if (const QString scheduled = moment(date, time); !scheduled.isEmpty() && folder != u"INBOX")
        moments << (nextTry.isEmpty() ? Label(u"Date"_qs) : Lang().Item(u"LID_PROP_DATE_FIRST"_qs))
                + u": " + scheduled;
    if (!nextTry.isEmpty())
        moments << Lang().Item(u"LID_PROP_NEXT_TRY"_qs) + u": " + nextTry;
    return (moments + shown).join(u'\n');
}

} // namespace ConsoleTexts
