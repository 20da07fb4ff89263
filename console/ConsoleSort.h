#pragma once

#include <QString>
#include <optional>

namespace platform::forms {
class ReportListView;
}

/// The sorting of the console's folder lists: by one column, ascending (0) or descending (1),
/// remembered per folder in the "Watchpost" settings ("<folder>.SortBy", "<folder>.SortOrder").
/// Each column sorts by its value (dates, seconds, counts, bytes, money), not its shown text.
namespace ConsoleSort {

enum class ColumnClass { None, Text, Date, Duration, Count, Size, Money };
/// std::nullopt for a key that no folder has.
std::optional<ColumnClass> ClassOf(const QString& columnKey);

/// The value a cell sorts by: text whose order is the value's (nine-digit counts, seconds and
/// bytes, money with four decimals); the shown text when it cannot be read so. Date cells sort
/// by the "yyyy.MM.dd hh:mm:ss" text their fill gave them (the fill knows the date; a shown
/// date would have to be read back in the locale that wrote it).
QString SortText(ColumnClass kind, const QString& shown, const QString& sizeTag);

/// Sorts the folder's list by its stored column and order (defaults: the folder's date column,
/// descending). Logged and unsorted for a folder other than the three.
void SortListView(platform::forms::ReportListView& list, const QString& folder);
/// Sorts by the column in that order (-1: toggle, ascending for a column not sorted by) and
/// stores both first. "Icon" only stores; a column not shown is logged and sorts nothing.
void SortListView_(platform::forms::ReportListView& list, const QString& folder,
    const QString& columnKey, int order);

} // namespace ConsoleSort
