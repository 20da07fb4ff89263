#pragma once

#include "platform/com/Com.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <span>

/// Turning the service's raw values into what the user sees: status texts, dates, numbers.
namespace mInterfaxUtils {

/// The description of a fax status code; comments receives the comments text ("" when none).
/// A failed lookup is logged and gives "". A code whose own text is missing from the language
/// file gets the text of a code without one.
QString InterfaxStatus2Str(std::int32_t status, QString& comments);

/// The status codes with texts of their own: "LID_STATUS_ERROR_<code>_DESC" for both lists,
/// and "LID_STATUS_ERROR_<code>_COMMENTS" for the second; "LID_STATUS_PENDING_<-code>_DESC"
/// and "_COMMENTS" for the pending ones.
std::span<const std::int32_t> StatusCodesWithOwnDescription();
std::span<const std::int32_t> StatusCodesWithOwnDescriptionAndComments();
std::span<const std::int32_t> PendingStatusCodes();

/// A service date-time ("2009-01-19T14:28:03.25-00:00", always UTC) as local time, converted
/// with the zone rules in force at that instant; an invalid (empty) date for a year below 2 and,
/// with a log line, for text that is no such date. A zone other than "00:00" is logged and
/// ignored.
QDateTime ParseDate(const QString& text);

/// The local date and time of a UTC time; an invalid date for a date that does not exist.
QDateTime UtcPartsToLocalDate(int year, int month, int day, int hour, int minute, int second);

/// A decimal number with "." as its separator whatever the locale; 0 and a log line for text
/// that is no number.
double ParseNumber(const QString& text);

/// True for an array without elements; false for anything else.
bool IsEmptyArray(const platform::com::Variant& value);

} // namespace mInterfaxUtils
