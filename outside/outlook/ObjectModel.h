#pragma once

#include "outside/outlook/Application.h"
#include "platform/com/Com.h"

#include <QString>
#include <cstdint>

/// The mail library's object model over the mail store, reached late bound by member name:
///   session   Logon, GetDefaultFolder(kind), GetFolderFromPath(path), Stores,
///             GetMessageFromID(entryId)
///   stores    Count, Item(i from 1), DefaultStore; a store: Name, IPMRootFolder, RootFolder
///   folder    Name, EntryID, Folders, Items, Parent
///   folders   Count, Item(name without regard to case, or i from 1), Add(name, type)
///   items     Count, Item(i), Add(messageClass), Find(restriction); events ItemAdd(item),
///             ItemChange(item), ItemRemove() for changes made by any session of the store
///   message   Class (43, 40 for a contact), MessageClass, Subject, ReceivedTime, SentOn (local
///   times), UnRead, To,
///             Importance, HTMLBody, Body, EntryID, Fields(tag or DASL name),
///             GetIDsFromNames(set, name or id), Attachments, Save, Forward, Move(folder),
///             Send, Delete, Display (in the running mail program: NewInspector, Open, then
///             its window), events Open(cancel) and Close, UserProperties (Find(name), Add(name,
///             type, addToFolderFields), Count; a property: Name, Value, Delete), MAPIOBJECT (the
///             message itself)
///   attachments Count, Item(i), Add(path, type, position, displayName); an attachment:
///             DisplayName, FileName, Fields(tag), Save, SaveAsFile(path)
/// Find takes one restriction form: "<DASL name>" = '<text>', with '' standing for one
/// apostrophe. Failures come back as kDispEException with a description.
namespace outlook {

inline constexpr char kSessionProgId[] = "Redemption.RDOSession";
inline constexpr char kSessionClsid[] = "{3E1D6C0A-52A4-4F2B-9C7B-1A2D3E4F5A61}";
inline constexpr char kMapiUtilsProgId[] = "Redemption.MapiUtils";
inline constexpr char kMapiUtilsClsid[] = "{3E1D6C0A-52A4-4F2B-9C7B-1A2D3E4F5A62}";
/// The class whose current version tells the suite the mail program is there.
inline constexpr char kApplicationProgId[] = "Outlook.Application";
inline constexpr char kApplicationCurVer[] = "Outlook.Application.12";

/// The item events' dispatch ids, in their interface's order.
enum ItemsEvent : platform::com::DispId {
    kEventItemAdd = 0xF001,
    kEventItemChange = 0xF002,
    kEventItemRemove = 0xF003,
};

/// A message's events: Open(cancel by reference) as the mail program opens it, Close.
enum ItemEvent : platform::com::DispId {
    kEventItemOpen = 0xF003,
    kEventItemClose = 0xF004,
};

/// The mail program opens a message: raises its Open; false when a handler cancelled it (the
/// mail program then shows nothing). True for an object that is no message of the store.
bool RaiseItemOpen(const platform::com::DispatchPtr& item);

/// A new session object (not yet logged on).
platform::com::DispatchPtr NewSession();

/// Makes the session, the address-book utilities and the application creatable in this process
/// by their ProgIDs; the programs that use the mail store call it at start-up.
void RegisterOutlookClasses();

/// The module that carries the classes for programs that rarely use them: the mail store's
/// libraries (GMime, libcurl) are loaded with it when the first object is made.
inline constexpr char kOutlookModule[] = "QvilOutlook.so";

/// Makes the same classes creatable in this process from kOutlookModule, for programs that do
/// not link them.
inline void RegisterOutlookModule()
{
    for (const char* clsid : { kSessionClsid, kMapiUtilsClsid, kApplicationClsid })
        platform::com::RegisterModuleFactory(
            QString::fromLatin1(clsid), QString::fromLatin1(kOutlookModule));
}

/// Writes the class registrations and the mail program's current version into
/// HKEY_CLASSES_ROOT (the set-up calls it): the application's class also names the mail
/// program of the install folder as its "LocalServer32". The registry's error code, 0 on
/// success.
std::int32_t WriteOutlookRegistration();

} // namespace outlook
