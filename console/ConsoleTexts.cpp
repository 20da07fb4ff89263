#include "console/ConsoleTexts.h"

#include "foundation/CLang.h"

#include <QLocale>
#include <QRegularExpression>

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

QString SortableDate(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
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

} // namespace ConsoleTexts
