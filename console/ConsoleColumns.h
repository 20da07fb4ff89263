#pragma once

#include "console/CConsoleColumn.h"
#include "foundation/mAppSettings.h"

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
/// folder key - ") for another key. A damaged stored value (no number, a negative position or
/// visibility, a width beyond any screen) is passed over alone: its column keeps that value's
/// default, the default is stored in its place, and one log line names the damaged values;
/// every other stored value stays the user's.
std::optional<ConsoleColumnSet> LoadColumns(const QString& folder);
/// The stored layout of the set: the three values of every column, shown or hidden.
QList<mAppSettings::Setting> ColumnSettings(const QString& folder, const ConsoleColumnSet& columns);
/// Writes the set's stored layout in one transaction of the hive (logged when refused), so a
/// kill leaves the old layout or the new one, never a mix.
void SaveColumns(const QString& folder, const ConsoleColumnSet& columns);
/// Copies the list's widths, positions and visibility into the set; a column the user never
/// sized keeps the width -1 (the list's default, fitted to its cells).
void GetControlColumns(const platform::forms::ReportListView& list, ConsoleColumnSet& columns);
/// Rebuilds the list's headers from the set: visible columns in set order, then each moved to
/// its display position in ascending position order (equal positions keep set order).
void SetControlColumns(platform::forms::ReportListView& list, const ConsoleColumnSet& columns);
/// The list's columns by key, the icon column left out: a fill places each cell by its
/// column's key.
QHash<QString, int> ColumnsByKey(const platform::forms::ReportListView& list);

} // namespace ConsoleColumns
