#pragma once

#include "console/CConsoleColumn.h"

#include <QHash>
#include <QStringList>
#include <optional>

namespace platform::forms {
class ReportListView;
}

/// The column sets of the console's three folders: their fixed keys and defaults, the user's
/// stored layout ("Watchpost" settings: "<folder>.<column>.Width", ".Position", ".Visible"),
/// and the list headers built from a set and read back into it.
namespace ConsoleColumns {

/// The folder's column keys in set order; empty for a key other than "INBOX", "OUTBOX" and
/// "SENTITEMS" (compared exactly).
QStringList FolderKeys(const QString& folder);

/// The folder's set with the stored values over the defaults; std::nullopt (logged: "Uknown
/// folder key - ") for another key. A stored value that is no number, a negative position or
/// visibility, or a width beyond any screen is ignored and the default used.
std::optional<ConsoleColumnSet> LoadColumns(const QString& folder);
/// Writes the three values of every column of the set.
void SaveColumns(const QString& folder, const ConsoleColumnSet& columns);
/// Copies the list's widths, positions and visibility into the set.
void GetControlColumns(const platform::forms::ReportListView& list, ConsoleColumnSet& columns);
/// Rebuilds the list's headers from the set: visible columns in set order, then each moved to
/// its display position in ascending position order (equal positions keep set order).
void SetControlColumns(platform::forms::ReportListView& list, const ConsoleColumnSet& columns);
/// The list's columns by key, the icon column left out: a fill places each cell by its
/// column's key.
QHash<QString, int> ColumnsByKey(const platform::forms::ReportListView& list);

} // namespace ConsoleColumns
