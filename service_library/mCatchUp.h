#pragma once

#include <QList>
#include <QString>
#include <cstdint>

/// What came in while no host of the receive side heard it (the tray was not running, died in
/// the middle of a call, or did not hear the engine): a host that starts, or that hears the
/// engine again, handles those faxes as its handlers would have.
namespace mCatchUp {

/// Why a catch-up runs; its log line says what became of the faxes it finds.
enum class Occasion {
    /// The host starts: no host ran when they came, or one ran that did not hear them.
    HostStarts,
    /// This host hears the engine again: it had ended (or did not take this host's
    /// subscription), and what it did meanwhile was not heard here.
    EngineHeardAgain,
};

/// Every received fax of the phone transport (the engine or the fax service) and of reception by
/// hand that the fax record base does not know is recorded, copied to disk, filed as a mail
/// item (forwarded by the rules) and printed; the tray hears of them once: the fax's own notice for
/// one, the count for several. Faxes a host left half-filed, and sent faxes nobody filed, are
/// completed as the import run completes them. The phone transport's faxes that failed for good and
/// that the user was not told of (mToldFailures) go to the tray: the fax's own notice for one, the
/// count and the ids for several (a fax the user cancelled is not told); the tray records them as
/// told once it showed them. A base or a fax that cannot be read costs one log line and only
/// itself. An engine that does not answer (stopped, busy) is asked again later, after 1 s and
/// then twice as long each time, at most 30 s apart, and the catch-up runs again once it
/// answers. Returns how many received faxes were caught up.
std::int32_t CatchUp(Occasion occasion = Occasion::HostStarts);
/// Drops the catch-up's later tries: the receive side goes, or the engine ended (its return
/// is caught up whole).
void StopTrying();

/// True the first time a received fax's key ("TV" and the engine's id, "XP" and the service's
/// message id) is claimed in this process and world root: the live handlers and the catch-up
/// must not both announce and print one fax.
bool ClaimReceived(const QString& key);

} // namespace mCatchUp
