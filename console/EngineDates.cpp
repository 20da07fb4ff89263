#include "console/EngineDates.h"

#include "transports/mTelvox.h"

#include <QStringList>

namespace {

// The hour and minute of an engine's time text, read as TelvoxStr2Date reads them.
QTime EngineMinuteOf(const QString& timeText)
{
    const QStringList parts = timeText.split(u':');
    const QTime time(parts.value(0).trimmed().toInt(), parts.value(1).trimmed().toInt());
    return time.isValid() ? time : QTime(0, 0);
}

// The seconds the engine's time text adds to its minute ("hh:mm:ss"); 0 for "hh:mm".
int EngineSecondsOf(const QString& timeText)
{
    const int seconds = timeText.section(u':', 2, 2).trimmed().toInt();
    return seconds >= 0 && seconds < 60 ? seconds : 0;
}

} // namespace

QDateTime EngineDates::Of(const QString& dateText, const QString& timeText)
{
    // The list sorts by the whole moment: faxes of one minute keep their order.
    const int seconds = EngineSecondsOf(timeText);
    const auto known = m_days.constFind(dateText);
    if (known == m_days.constEnd()) {
        // The first row of a date is converted as ever: an unreadable date is logged by it.
        const QDateTime first = mTelvox::TelvoxStr2Date(dateText, timeText);
        Day day;
        if (first.isValid() && first.time() == EngineMinuteOf(timeText)) {
            day.date = first.date();
            const QDateTime start(day.date, QTime(0, 0));
            const int offset = start.offsetFromUtc();
            // The clock neither jumps at the day's start nor changes before the next day's.
            if (start.time() == QTime(0, 0) && first.offsetFromUtc() == offset
                && QDateTime(day.date.addDays(1), QTime(0, 0)).offsetFromUtc() == offset)
                day.offset = offset;
        }
        m_days.insert(dateText, day);
        return first.isValid() ? first.addSecs(seconds) : first;
    }
    if (!known->offset) {
        const QDateTime moment = mTelvox::TelvoxStr2Date(dateText, timeText);
        return moment.isValid() ? moment.addSecs(seconds) : moment;
    }
    return QDateTime(known->date, EngineMinuteOf(timeText), Qt::OffsetFromUTC, *known->offset)
        .addSecs(seconds);
}
