#pragma once

#include "outside/outlook/MailStore.h"

#include <QDateTime>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// The mail program's folder views: each folder has the standard views of its kind and those
/// added to it, one of them current, each defined by its XML text; a "filter" element under
/// the XML's root limits the items the explorer lists. Views, the current view and the
/// folder's own fields are folder settings of the store, so every process sees the same.
namespace outlook {

inline constexpr std::int32_t kViewTable = 0;

struct ViewDef {
    QString name;
    std::int32_t type = kViewTable;
    std::int32_t saveOption = 0;
    QString xml;
    /// One of the folder kind's standard views, which cannot be deleted.
    bool standard = false;
};

/// The XML a new view of that name gets: a table of subject and received time, no filter.
QString NewViewXml(const QString& name);
/// The folder's views: the standard ones first, then the added ones in the order added.
std::vector<ViewDef> FolderViews(const MailStore& store, const FolderInfo& folder);
/// The view of that name (case ignored).
std::optional<ViewDef> FindFolderView(
    const MailStore& store, const FolderInfo& folder, const QString& name);
/// The name of the folder's current view; the first view when the stored one is gone.
QString CurrentViewName(const MailStore& store, const FolderInfo& folder);
/// Stores a view (added or changed); its name keeps its place in the list.
std::expected<void, StoreError> SaveFolderView(
    MailStore& store, const FolderInfo& folder, const ViewDef& view);
/// Removes an added view; an error for a standard one.
std::expected<void, StoreError> DeleteFolderView(
    MailStore& store, const FolderInfo& folder, const QString& name);
std::expected<void, StoreError> SetCurrentView(
    MailStore& store, const FolderInfo& folder, const QString& name);
/// Adds a field (a user property's name and type) to the folder's own fields.
std::expected<void, StoreError> AddFolderField(
    MailStore& store, const FolderInfo& folder, const QString& name, std::int32_t type);
/// The type of a folder field; nothing when the folder does not have it.
std::optional<std::int32_t> FolderFieldType(
    const MailStore& store, const FolderInfo& folder, const QString& name);

/// A view's filter: Not, And, Or (And binding tighter), brackets, and conditions on a quoted
/// property name: Is Null, Is Not Null, = 'text', <> 'text' (text compared without regard to
/// case, '' for a quote). Keywords are read without regard to case.
class ViewFilter {
public:
    /// The property's text by its name as written; nothing when the item lacks it.
    using Lookup = std::function<std::optional<QString>(const QString& name)>;
    struct Node;

    /// The parsed filter; an error text when it does not parse.
    static std::expected<ViewFilter, QString> Parse(const QString& text);
    bool Matches(const Lookup& lookup) const;

private:
    std::shared_ptr<const Node> m_root;
};

/// The text of the "filter" element directly under the root of a view's XML; empty when there
/// is none, an error when the XML does not parse.
std::expected<QString, QString> ViewXmlFilter(const QString& xml);

/// The store key of a property name as filters write it: a string named property
/// ("http://schemas.microsoft.com/mapi/string/{GUID}/Name") or a tag
/// (".../mapi/proptag/0x0037001F"); empty for any other name.
QString StoreKeyOfFilterName(const QString& name);

/// The items of the folder its current view lists, in store order; the Sent Items by the time
/// they were sent (those without one first, in store order). A view whose XML or filter does
/// not parse lists every item, with a log line.
std::vector<QString> ShownItemIds(const MailStore& store, const FolderInfo& folder);

/// Where a message's Outbox status is read: its row of the Outbox, or its own window, which
/// holds Send Again.
enum class StatusShownIn { OutboxList, MailWindow };

/// The Outbox's Status of a message that did not go, what happens next first and the server's
/// words after it: "will be sent again at 18:40 (451 ...)" (the day too when it is not
/// today's, "due to be sent again" once the time has come), "refused: open it and choose Send
/// Again (550 ...)" in the list, "refused: choose Send Again (550 ...)" in its window; only the
/// words for a message that has neither; empty when nothing went wrong. now is the local time.
QString OutboxStatus(const MessageData& message, const QDateTime& now,
    StatusShownIn where = StatusShownIn::OutboxList);

} // namespace outlook
