#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

/// The mail program's own object model ("Outlook.Application") over the mail store, reached
/// late bound by member name:
///   application Class (0), Session, GetNamespace("MAPI"), Application, Parent, Version,
///               Explorers, Inspectors, ActiveExplorer, ActiveInspector
///   explorers   Count, Item(i), Add(folder); event NewExplorer(explorer)
///   explorer    Class (34), CurrentFolder (a put raises BeforeFolderSwitch(folder, cancel),
///               then FolderSwitch and, when items were selected, SelectionChange), Selection
///               (Count, Item(i)), CommandBars (the office hosts' model, with OnUpdate once
///               after a burst of selection and folder changes), Activate, Display, Close;
///               events Activate, FolderSwitch,
///               BeforeFolderSwitch, ViewSwitch, SelectionChange, Close (raised once it is
///               out of Explorers)
///   inspectors  Count, Item(i), Add(item) (not shown until Display); event
///               NewInspector(inspector)
///   inspector   Class (35), CurrentItem, CommandBars, Display (its window, once), Activate,
///               Close; events Activate, Close
///   namespace   Class (1), GetDefaultFolder(kind: 3, 4, 5, 6, 10, 16), PickFolder,
///               GetFolderFromID(entryId), GetItemFromID(entryId) (a message), Folders,
///               Application, Parent, SyncObjects
///   sync objects Count (1), Item(1 or "All Accounts"): Name, Start (the store's send and
///               receive; when another process was sending, the store program is asked for
///               one more run, so what came after that sender's claim goes now)
///   folder      Class (2), Name, EntryID, FolderPath ("\\Personal Folders\Inbox"), Folders,
///               Parent (the namespace above the store's top folder), Application,
///               DefaultItemType (2 for Contacts, else 0), Items (the store session's)
///   folders     Count, Item(name without regard to case, or i from 1)
/// There is one application per process: CreateObject hands out the running one when a
/// program registered it, else a new one. Failures come back as kDispEException with a
/// description.
namespace outlook {

inline constexpr char kApplicationClsid[] = "{3E1D6C0A-52A4-4F2B-9C7B-1A2D3E4F5A63}";
/// The mail program, registered as the class's local server: it also takes "/a <file>".
inline constexpr char kOutlookHostProgram[] = "OutlookHost";

inline constexpr std::int32_t kClassApplication = 0;
inline constexpr std::int32_t kClassNamespace = 1;
inline constexpr std::int32_t kClassFolder = 2;
inline constexpr std::int32_t kClassExplorer = 34;
inline constexpr std::int32_t kClassInspector = 35;
inline constexpr std::int32_t kClassContact = 40;
inline constexpr std::int32_t kClassMail = 43;

/// The running application of this process when one is registered, else a new one; the store
/// is opened on the first call that needs it.
platform::com::DispatchPtr NewApplication();

/// What the mail program's windows tell the object model. Each does nothing for an object that
/// is not the model's own.
/// The major version the application reports ("11.0.0.0"); 12 unless set.
void SetApplicationVersion(const platform::com::DispatchPtr& application, int major);
/// A new explorer on a folder of the application: Explorers raises NewExplorer; it is active
/// only once activated.
platform::com::DispatchPtr OpenExplorer(
    const platform::com::DispatchPtr& application, const platform::com::DispatchPtr& folder);
/// A new inspector on an item: Inspectors raises NewInspector; nothing shows yet.
platform::com::DispatchPtr OpenInspector(
    const platform::com::DispatchPtr& application, const platform::com::DispatchPtr& item);
/// The user opens an item (the item's Display, a double click): a new inspector
/// (NewInspector), then the item's Open, then its window; nullptr, and the inspector closed
/// again before any window showed, when a handler of Open cancelled it.
platform::com::DispatchPtr DisplayItem(
    const platform::com::DispatchPtr& application, const platform::com::DispatchPtr& item);
/// What makes an inspector's window: called once for each inspector displayed. Without one (a
/// program without windows) an inspector has no window.
using InspectorWindowMaker = std::function<void(const platform::com::DispatchPtr& inspector)>;
void SetInspectorWindowMaker(
    const platform::com::DispatchPtr& application, InspectorWindowMaker maker);
/// The user selected these items (entry ids, in order): SelectionChange when it differs.
void SelectInExplorer(const platform::com::DispatchPtr& explorer, const QStringList& entryIds);

/// The folder picker "Select Folder" (frmPickFolder): every folder of the store by its path
/// without the leading "\\" ("Personal Folders\Inbox"), depth first, in lstFolders; cmdOK and
/// cmdCancel. The window joins the window table, so another process can drive it. The chosen
/// path's row index into paths; nothing when cancelled or nothing was selected.
std::optional<std::size_t> PickFolderPath(const QStringList& paths, const QString& title);

/// "/a <file>": copies the file into a folder of its own below attachmentsDir and hands the
/// copy to the user's mail program as a new message's attachment (xdg-email --attach). Copies
/// older than 30 days there are removed first. An error text for the user, a sentence (the
/// file cannot be read or copied, or no mail program took it), and then no copy is kept.
std::expected<void, QString> MailFileAsAttachment(
    const QString& file, const QString& attachmentsDir);

/// The desktop's mail program for "mailto:" links (its desktop file, as xdg-mime names it); ""
/// when none is set or the question cannot be asked.
QString DesktopMailProgram();

/// The folder of the mail program's attachment copies in the world root.
QString AttachmentCopiesDir();

/// "/a <file>" where no desktop mail program took the file: a new mail in the store's Drafts,
/// the file attached and its name the subject, shown in the running mail program's window to be
/// addressed and sent. An error text for the user when the mail cannot be made or shown.
std::expected<void, QString> ComposeWithAttachment(
    const platform::com::DispatchPtr& application, const QString& file);

} // namespace outlook
