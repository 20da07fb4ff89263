#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

/// The texts the console shows for raw fax data, and the property bags of its rows.
namespace ConsoleTexts {

/// Whole kilobytes (at least 1 for a non-empty file) grouped by three with one blank, put for
/// every "%d" (any case) of the pattern ("%d KB").
QString FormatSizeKB(std::int64_t bytes, const QString& pattern);
/// "" for an invalid date. General: the locale's short date and, unless at midnight, its long
/// time; NoSeconds: the short date and the locale's time without seconds.
enum class DateStyle { General, NoSeconds };
QString FormatDate(const QDateTime& when, DateStyle style);
/// A duration of whole seconds as the lists show it: minutes (at least two digits), ":", two
/// digits of seconds; 75 gives "01:15", 6000 "100:00", a negative count "00:00".
QString MinutesAndSeconds(std::int32_t seconds);
/// An InterFax status: below 0 pending, 0 OK, above 0 an error.
QString InterfaxStatusText(std::int32_t status);
/// The text order of dates: "yyyy.MM.dd hh:mm:ss".
QString SortableDate(const QDateTime& when);

/// The retries an engine fax has made, from the engine's count and list: the engine counts a
/// retry when it schedules it, so one waiting in the pending list (8) has made one fewer.
/// Never below 0. The list's Retries column and Properties show this one count.
std::int32_t EngineRetriesMade(std::int32_t counted, std::optional<std::int32_t> log);

/// The texts of the set status bits of a fax service job (ascending), joined by ",".
QString MsFaxXpStatusText(std::int32_t status);
/// "" for 0; the text of a known extended status code; else the code in decimal.
QString MsFaxXpStatusExText(std::int32_t code);

/// One "name=value" entry of a row's bag with its CR LF. CR and LF inside the value become
/// blanks: a note or subject with line breaks must not add entries of its own.
QString BagEntry(const QString& name, const QString& value);
/// The value of the bag's entry (the first of that name); std::nullopt when there is none.
std::optional<QString> BagValue(const QString& bag, const QString& name);

/// What Properties shows of a row's bag (the bag itself is never changed): a line
/// "label: value" an entry, in the bag's order, with the language file's labels (known names)
/// or the name in words, and values a person reads: list and result codes as words, dates and
/// times joined and in the locale's form, durations as minutes and seconds, sizes in KB, one
/// file a line. Empty entries and the engine's internal codes are left out. The folder key
/// says whether an engine fax's date is when it was received or sent; the row key's source
/// prefix ("TV", "TJ", "IF", "MS") what its status codes mean. An engine fax waiting for its
/// retry ("RetryDate", "RetryTime") shows its next try, and its schedule as the first try's.
QString PropertiesText(const QString& bag, const QString& folder, const QString& rowKey);

} // namespace ConsoleTexts
