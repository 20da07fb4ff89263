#include "console/EngineDates.h"

#include "transports/mTelvox.h"

#include <QStringList>

namespace {

// The time of an engine's time text, read as TelvoxStr2Date reads it.
QTime EngineTimeOf(const QString& timeText)
{
    const QStringList parts = timeText.split(u':');
    const QTime time(parts.value(0).trimmed().toInt(), parts.value(1).trimmed().toInt());
    return time.isValid() ? time : QTime(0, 0);
}

} // namespace

QDateTime EngineDates::Of(const QString& dateText, const QString& timeText)
{
    const auto known = m_days.constFind(dateText);
    if (known == m_days.constEnd()) {
        // The first row of a date is converted as ever: an unreadable date is logged by it.
        const QDateTime first = mTelvox::TelvoxStr2Date(dateText, timeText);
        Day day;
        if (first.isValid() && first.time() == EngineTimeOf(timeText)) {
            day.date = first.date();
            const QDateTime start(day.date, QTime(0, 0));
            const int offset = start.offsetFromUtc();
            // The clock neither jumps at the day's start nor changes before the next day's.
            if (start.time() == QTime(0, 0) && first.offsetFromUtc() == offset
                && QDateTime(day.date.addDays(1), QTime(0, 0)).offsetFromUtc() == offset)
                day.offset = offset;
        }
        m_days.insert(dateText, day);
        return first;
    }
    if (!known->offset)
        return mTelvox::TelvoxStr2Date(dateText, timeText);
    return QDateTime(known->date, EngineTimeOf(timeText), Qt::OffsetFromUTC, *known->offset);
}
