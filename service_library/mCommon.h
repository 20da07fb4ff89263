#pragma once

#include <QString>
#include <cstdint>
#include <functional>

/// The service library's own helpers for its COM class (the shared ones are in
/// foundation/mCommon.h).
namespace mCommon {

/// A list item made safe for the main program's command line: "&" becomes "&amp", "#" becomes
/// "&slash" and ";" becomes "&semi", which the main program's reader undoes, so no item can
/// end its list or split a field.
QString EscapeCmdArg(const QString& item);
/// Starts the tray program from the install folder when its mutex is missing; nothing else.
void StartWatchpost();
/// Runs print with the automatic printing's printer and page limit (-1: none) when received
/// faxes are printed automatically. A printer that never prints on paper (a fax printer, one
/// that prints to a file), stored before the options offered only paper printers, prints
/// nothing: one log line says so, and no job piles up there. A printer that is not set up any
/// more (removed or renamed) prints nothing either: the log says so in words, and the tray
/// shows a balloon with its name.
void PrintAutomatically(
    const std::function<void(const QString& printer, std::int32_t maxPages)>& print);
/// Unloads the library's windows of this process and releases the mail store connection;
/// failures are logged once under "mCommon.Dispose".
void Dispose();

} // namespace mCommon
