#pragma once

#include <QString>
#include <QStringList>

/// The tray's steps into windows of other parts of the suite: the fax console, the fax
/// monitor and the desktop program. The console and the monitor are not part of the suite
/// yet; their steps log that they are not available and change nothing.
namespace mForms {

/// True when a window of that name is loaded in this program.
bool IsFormLoaded(const QString& name);

void ShowConsole();
/// The console shows the last fax notice (kind 1 to 4, fax id, received by hand).
void ShowLastFaxes(int kind, const QString& faxId, bool manualReceived);
void RefreshInbox();
void RefreshOutbox();
void RefreshSentitems();
/// Hands a command meant for a loaded console to it.
void PostToConsole(const QString& command, const QString& param1 = {}, const QString& param2 = {});
/// Shows the fax monitor of the call in progress.
void ShowFaxMonitor();
/// Stops the engine's fax in progress through the fax monitor.
void StopTelvox();
void UnloadConsole();

/// Starts a program of the install folder with its arguments, each kept whole; false (logged)
/// when it cannot be started.
bool StartInstalled(const QString& name, const QStringList& arguments);
/// Starts the desktop program of the install folder; a missing one is logged.
void StartDesktop();

} // namespace mForms
