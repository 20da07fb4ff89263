#pragma once

#include "platform/com/Com.h"
#include "platform/forms/ReportListView.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class frmConsole;

// What the files of the console window share: its settings, its folders and toolbar buttons,
// the cells of a row, and the reads of the fax sources' objects.
namespace consoleparts {

/// The folder keys in the tree's order.
inline const QStringList kFolders
    = { QStringLiteral("INBOX"), QStringLiteral("OUTBOX"), QStringLiteral("SENTITEMS") };
/// The lists' folders by index: the lists are not in the tree's order.
inline const QStringList kListFolders
    = { QStringLiteral("INBOX"), QStringLiteral("SENTITEMS"), QStringLiteral("OUTBOX") };
/// Toolbar keys and the menu item whose caption is their tool tip.
inline constexpr std::pair<const char*, const char*> kToolButtons[] = { { "SendFax", "mnuSendFax" },
    { "Refresh", "mnuRefresh" }, { "View", "mnuView" }, { "SaveAs", "mnuSaveAs" },
    { "MailTo", "mnuMailTo" }, { "ResendRestart", "mnuResendRestartFax" },
    { "Delete", "mnuDeleteFax" }, { "Properties", "mnuProperties" } };

/// The console's value under the tray program's settings ("Watchpost"); fallback when unset.
QString Setting(const QString& key, const QString& fallback = {});
void SaveSetting(const QString& key, const QString& value);

/// A delete the user confirmed that has not ended yet: stored with the confirmation, so a
/// program killed in the middle leaves it to be finished at the next fill of a list.
struct DeleteMark {
    QString key; ///< the row's key
    QString folder;
    bool fromDisk = false;
};
/// The setting that marks the row's fax as being deleted.
std::pair<QString, QString> DeleteMarkSetting(
    const QString& folder, const QString& key, bool fromDisk);
/// Every marked delete, in the order the hive keeps them.
QList<DeleteMark> DeleteMarks();
/// The delete of the row ended (done, or the fax kept whole): its mark goes.
void ClearDeleteMark(const QString& key);
/// The deleted fax's item in "faxes.base" goes ("TV" the engine, "TJ" by hand), when it is the
/// item of that folder's fax; a failed write is logged by the base and left to the next
/// import's sweep.
void ForgetFaxRecord(const QString& folder, const QString& key);

/// Puts a value at a column's index of a row's cell tags or sort values.
void PutAt(QList<QVariant>& values, int column, const QVariant& value);

/// What a fill of one folder's list reads once (looking a label up walks every control of the
/// window), and the rows it builds, each cell placed by its column's key: a column the list
/// does not show takes nothing.
struct ListFill {
    using RowData = platform::forms::ReportListView::RowData;

    platform::forms::ReportListView* list = nullptr;
    QHash<QString, int> columns;
    int columnCount = 0;
    /// The hidden label's pattern of a size ("%d KB").
    QString sizePattern;
    /// The source's name in the "Provider" column.
    QString provider;

    /// A row of that key with an empty cell for each column, its provider set.
    RowData NewRow(const QString& key) const;
    void Set(RowData& row, const char* column, const QString& text) const;
    /// The date's text, and its sortable form for the column's order (none for an invalid date):
    /// DateSortValue of the date and the row's key.
    void SetDate(
        RowData& row, const char* column, const QDateTime& when, const QString& text) const;
    /// The size in the "Size" column, its bytes kept for the column's order.
    void SetSize(RowData& row, std::int64_t bytes) const;
};
/// What a date cell sorts by: the whole moment, then, for rows of one moment, the order the
/// faxes came in, their id in their source (digits by their number); "" for an invalid date.
QString DateSortValue(const QDateTime& when, const QString& rowKey);

/// The fill of the folder's list; std::nullopt for a folder that has none, logged under source
/// with that error number ("Invalid key(<folder>)").
std::optional<ListFill> StartFill(frmConsole& console, const QString& folder,
    const QString& providerKey, const QString& source, std::int32_t errorNumber = 13);

/// A property of the engine's objects by dispatch id; std::nullopt when it cannot be read or
/// converted.
std::optional<QString> ReadText(const platform::com::DispatchPtr& object, platform::com::DispId id);
std::optional<std::int32_t> ReadNumber(
    const platform::com::DispatchPtr& object, platform::com::DispId id);
/// A member read (or called) by name: the fax service's objects. std::nullopt for no object
/// and for a failed call.
std::optional<platform::com::Variant> Member(const platform::com::DispatchPtr& object,
    const QString& name, std::vector<platform::com::Variant> args = {},
    platform::com::InvokeKind kind = platform::com::InvokeKind::PropertyGet);
/// The fax service's job of that id in the queue (OUTBOX), else its message in the received
/// (INBOX) or sent archive, through the server's "Folders"; nullptr when there is none.
platform::com::DispatchPtr MsfaxXpItem(
    const platform::com::DispatchPtr& folders, const QString& folder, const QString& id);

} // namespace consoleparts
