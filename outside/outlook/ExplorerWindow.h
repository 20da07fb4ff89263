#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>

class QMainWindow;
class QObject;

/// The mail program's windows over the application's object model: each explorer is a window
/// "<folder> - Mail" (frmExplorer) with the store's folders in tvFolders (keyed by entry id)
/// and the current folder's items in lvItems (keyed by entry id; Subject, Received). A click on
/// a folder sets the explorer's CurrentFolder (its events may cancel the switch), a change of
/// the selected rows is the explorer's selection, a double click or Enter opens the item (its
/// Open may be cancelled, else its inspector's window shows), activating the window activates
/// the explorer (and activating the explorer brings its window to the front) and closing it
/// closes the explorer. Alt+F9 (Alt+F5 at version 9) runs Send/Receive. The list follows the
/// folder's items as any process of the store changes them.
namespace outlook {

/// What the program was asked for: "[--version 9..12] [/a <file>]".
struct HostArguments {
    int version = 0; ///< 0: the registered current version (12 when none is registered)
    QString attach; ///< "/a": the file to hand to the user's mail program
};

/// An error text for anything but the arguments above.
std::expected<HostArguments, QString> ParseOutlookHostArguments(const QStringList& arguments);

/// The major version of "Outlook.Application\CurVer" ("Outlook.Application.11" gives 11); 12
/// when it is missing or not a version from 9 to 12.
int RegisteredOutlookVersion();

/// Whether the suite's mail store is the user's mail program: the class "Outlook.Application"
/// is this mail program's own (the set-up of the mail store registered it).
bool StoreIsTheUsersMailProgram();

/// The registry list of the host's add-ins, per user and per machine: a subkey per ProgID, whose
/// DWORD "LoadBehavior" has bit 1 set for an add-in loaded at start.
QString OutlookAddInsKey();
/// The ProgIDs the list names for loading at start, the user's first, each once.
QStringList OutlookStartUpAddIns();

/// The end of the session (SIGTERM, SIGHUP) is File > Exit: the item windows close first, each
/// as its own close does (a mail being written is kept in Drafts, a changed contact asks), then
/// the explorers. A signal that comes while a window asks ends the program at once: the item
/// windows keep what they can without asking and the log says what stayed unkept. Handled until
/// context goes; where the signals cannot be heard they end the program as before, and the log
/// says why. A display that goes away keeps what the item windows hold, as such a signal does.
void EndWithTheSession(QObject* context);

/// The host: the application registered as the running one, its explorer and inspector
/// windows and its add-ins.
class OutlookHost {
public:
    explicit OutlookHost(int version);
    ~OutlookHost();
    OutlookHost(const OutlookHost&) = delete;
    OutlookHost& operator=(const OutlookHost&) = delete;

    platform::com::DispatchPtr Application() const;
    /// Opens an explorer window on the folder (a folder of the application), shows and
    /// activates it; nullptr for no folder.
    QMainWindow* OpenExplorerWindow(const platform::com::DispatchPtr& folder);
    /// Opens an explorer window on the default Inbox; why not when the store cannot be opened
    /// ("The mail program cannot show its Inbox: " and the store's words, also logged).
    std::expected<QMainWindow*, QString> OpenInboxExplorer();

    /// The start as the mail program makes it: each add-in of the list is made by its ProgID
    /// and gets OnConnection, the Inbox's explorer opens, then every connected add-in gets
    /// OnStartupComplete. An add-in that cannot be made or fails OnConnection is one log line
    /// and left out. OpenInboxExplorer's why when the Inbox cannot be shown.
    std::expected<void, QString> Start();
    /// The end: OnBeginShutdown for every connected add-in, then OnDisconnection; once.
    void Shutdown();
    /// What a later start of the program asks for: its explorer window in front (the one last
    /// active), or, where none is open, the Inbox's, after the start when it was not made yet.
    void BringToFront();
    QStringList ConnectedAddIns() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace outlook
