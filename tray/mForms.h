#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class CInterfaxAccount;

/// The tray's steps into windows of other parts of the suite: the fax console, the fax
/// monitor and the desktop program. The console sits above the tray: the program installs its
/// steps as hooks at start-up (SetConsoleHooks); without them the console's steps log that it
/// is not available and change nothing.
namespace mForms {

/// The console's steps, installed by the program that carries the console.
struct ConsoleHooks {
    std::function<void()> showConsole;
    std::function<void(int kind, const QString& faxId, bool manualReceived)> showLastFaxes;
    std::function<void()> refreshInbox;
    std::function<void()> refreshOutbox;
    std::function<void()> refreshSentitems;
    std::function<void(const QString& command, const QString& param1, const QString& param2)>
        postToConsole;
    std::function<void()> unloadConsole;
    std::function<void()> keepConsoleSettings;
    std::function<void(int count, bool& confirm, bool& deleteFiles)> askDeleteItems;
};
/// Installs the hooks (an empty set puts the "not available" steps back).
void SetConsoleHooks(ConsoleHooks hooks);

/// True when a window of that name (without regard to case) is loaded in this program.
bool IsFormLoaded(const QString& name);
/// True when a window of that name is loaded in this program and shown.
bool IsFormVisible(const QString& name);

/// Edits an internet fax account's password and switches (its user name stays); true, and
/// the account changed, when the user confirmed with OK.
bool EditInterfaxAccount(CInterfaxAccount& account, const QString& occupiedNames);
/// Asks whether to delete that many items, and their files too; both false when not asked.
void AskDeleteItems(int count, bool& confirm, bool& deleteFiles);

void ShowConsole();
/// The console shows the last fax notice (kind 1 to 4, fax id, received by hand).
void ShowLastFaxes(int kind, const QString& faxId, bool manualReceived);
void RefreshInbox();
void RefreshOutbox();
void RefreshSentitems();
/// Hands a command meant for a loaded console to it.
void PostToConsole(const QString& command, const QString& param1 = {}, const QString& param2 = {});
/// Shows the fax monitor while it shows a call; nothing otherwise.
void ShowFaxMonitor();
/// True while the fax monitor shows a call in progress.
bool FaxMonitorShowsCall();
/// Stops the engine's fax in progress through the fax monitor; without a call on show, the
/// first fax of the engine's sending list.
void StopTelvox();
void UnloadConsole();
/// The loaded console stores its layout without its window being unloaded (the display gone).
void KeepConsoleSettings();
/// Unloads the tray's engine host and the fax monitor, which saves its settings.
void UnloadTelvoxForms();
/// The loaded fax monitor stores its settings without its window being unloaded (the display
/// gone), as its unload at the program's end does.
void KeepTelvoxMonitorSettings();

/// Starts a program of the install folder with its arguments, each kept whole; false (logged)
/// when it cannot be started.
bool StartInstalled(const QString& name, const QStringList& arguments);
/// Starts the desktop program of the install folder; a missing one is logged.
void StartDesktop();

} // namespace mForms
