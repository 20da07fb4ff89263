#pragma once

#include "transports/mTelvox.h"

#include <QList>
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
/// faxes are printed automatically; print starts the print helpers and returns them. A printer
/// that never prints on paper (a fax printer, one that prints to a file), stored before the
/// options offered only paper printers, prints nothing: one log line says so, and no job piles
/// up there. A printer that is not set up any more (removed or renamed, also a machine's
/// printer that CUPS no longer has) prints nothing either: the log says so in words, and the
/// tray shows a balloon with its name. A helper that ends without printing (CUPS refused the
/// job, say) is told the same way, with its reason (TellNotPrinted), once it has ended; the
/// caller does not wait for it.
void PrintAutomatically(const std::function<QList<mTelvox::StartedPrint>(
        const QString& printer, std::int32_t maxPages)>& print);
/// A received fax's automatic print of document that did not happen: one log line, and the
/// tray's "Fax not printed" balloon with the printer and the reason, which names the document
/// "the fax" there.
void TellNotPrinted(const QString& printer, const QString& reason, const QString& document);
/// How long a read the fax-modem engine did not answer waits before it is tried again, after a
/// wait of waitedMs (0 for none yet): 1 s, then twice the last wait, at most 30 s.
int EngineRetryWaitMs(int waitedMs);
/// Unloads the library's windows of this process and releases the mail store connection;
/// failures are logged once under "mCommon.Dispose".
void Dispose();

} // namespace mCommon
