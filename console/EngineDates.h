#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

/// The engine's date and time texts of one fill as moments, as mTelvox::TelvoxStr2Date gives
/// them: each distinct date text is parsed, and its day's offset from universal time looked up,
/// once a fill instead of at every row (a local-time conversion reads the time zone at each
/// call). A day on which the clock changes is converted row by row. The moments show the same
/// date and time; on steady days they carry that day's fixed offset instead of local time. A
/// time text with seconds ("hh:mm:ss") keeps them, so the list sorts by the whole moment.
class EngineDates {
public:
    QDateTime Of(const QString& dateText, const QString& timeText);

private:
    struct Day {
        QDate date;
        std::optional<int> offset; ///< none: every row of the date is converted on its own
    };
    QHash<QString, Day> m_days;
};
