#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <map>

/// The fax service server's store, "store.json" in its folder: the next job id, whether the
/// queue is paused, the device's settings, the outgoing queue and the two archives, each job or
/// message a JSON object with a positive "id".
namespace msfax {

struct ServiceStore {
    qint64 nextId = 0;
    bool queuePaused = false;
    QJsonObject device;
    std::map<qint64, QJsonObject> outgoing;
    std::map<qint64, QJsonObject> inbox;
    std::map<qint64, QJsonObject> sent;
};

/// The ids the server gives start above 32 bits, as the service's do: a caller that cuts them
/// to 32 bits finds no job.
inline constexpr qint64 kFirstServiceId = 0x100000000LL + 0x2A01;
/// No id reaches this, so that counting on from the largest never overflows.
inline constexpr qint64 kServiceIdLimit = qint64(1) << 62;

/// Reads a store file's bytes. What does not read is left out (a damaged or missing store
/// starts empty; a record without an id between 0 and kServiceIdLimit is dropped), the next id
/// lies above every record's so that a new job never takes an old one's place, the device's
/// missing settings get their defaults, and a job that was on the line when the server died is
/// pending again.
ServiceStore ParseServiceStore(const QByteArray& bytes);

} // namespace msfax
