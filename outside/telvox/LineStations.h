#pragma once

#include "outside/telvox/FaxLine.h"

#include <QJsonObject>
#include <QString>
#include <optional>

/// Programs besides the engine that answer numbers on the virtual line ("stations"). A caller
/// rings the station that owns the dialled number; when the station answers it names the file
/// it receives into, the caller runs the whole T.30 session (both fax ends in the calling
/// process, as the engine does between its own modems) and then tells the station how the call
/// ended. The engine itself answers rings for its virtual modems the same way, on its socket.
///
/// The ring: {"op":"ring","number":..,"tsid":..}, answered {"ok":true,"call":n,"rxFile":..,
/// "csi":..} or {"ok":false,"error":"busy"|"no answer"}. The end: {"op":"callEnded","call":n,
/// ...the result}, never withdrawn (SendCallEnded). A station whose caller disconnects before
/// the end drops the call.
namespace telvox {

class EngineClient;

struct LineStation {
    QString number; ///< the number it answers
    QString socketName; ///< its socket in the root's socket folder
    QString program; ///< the program that serves the socket, started when nobody answers
};

/// Records the station under its number (<root>/outside/line/stations.json), replacing one of
/// the same number. False and *error when the file cannot be written.
bool RegisterLineStation(const LineStation& station, QString* error);
/// The station whose number the dial string reaches; nothing when none does or the file is
/// unreadable.
std::optional<LineStation> FindLineStation(const QString& dialString);

QJsonObject RingRequest(const QString& number, const QString& tsid);
QJsonObject CallEndedRequest(qint64 call, const CallResult& result);
/// The result fields of a "callEnded" request; counts are bounded to what a fax can hold.
CallResult CallResultOf(const QJsonObject& request);

/// Tells the answering side how the call ended. The end is never withdrawn: a station that reads
/// it late (it was stopped, or busy past the wait) still settles the call from it, so the fax
/// its caller records as sent is one the station keeps. The caller waits for the answer no
/// longer than for a ring's, not at all for a stopped station, and needs nothing from it.
void SendCallEnded(EngineClient& station, qint64 call, const CallResult& result);

} // namespace telvox
