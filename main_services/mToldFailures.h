#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

/// The faxes of the phone transport that failed for good and that the user was told of: a
/// failure counts as told once its balloon was on show, so a tray that ends with a balloon
/// still waiting its turn leaves that failure to the next tray. Kept per user and per road (the
/// engine's ids, the fax service's job ids), each road's by the phone transport chosen now; a
/// road gives a fax's id to that fax alone, and a failed fax leaves its list only by its delete
/// or restart, so a failure is told once.
namespace mToldFailures {

/// Whether the failure of the fax of that id (as its road writes it) was told.
bool IsTold(const QString& id);
/// Every told failure of the road.
QSet<QString> Told();
/// Records that these failures were told.
void MarkTold(const QStringList& ids);
/// Forgets that the failure of that fax was told: the road tries it again under its id (the fax
/// service's restart), so its next failure is news.
void Forget(const QString& id);
/// Forgets the told failures that the road no longer lists as failed (deleted or sent again),
/// so the record keeps only what can still be told.
void KeepOnly(const QSet<QString>& failed);

} // namespace mToldFailures
