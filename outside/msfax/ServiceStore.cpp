#include "outside/msfax/ServiceStore.h"

#include "outside/msfax/FaxServiceProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace msfax {

ServiceStore ParseServiceStore(const QByteArray& bytes)
{
    const auto S = [](const char* text) { return QString::fromLatin1(text); };
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    ServiceStore store;
    store.nextId = std::clamp<qint64>(
        root.value(S("nextId")).toInteger(), kFirstServiceId, kServiceIdLimit - 1);
    store.queuePaused = root.value(S("queuePaused")).toBool();
    store.device = root.value(S("device")).toObject();
    const QJsonObject defaults { { S("number"), QString::fromLatin1(kDefaultNumber) },
        { S("name"), S("Virtual fax modem") }, { S("receiveMode"), 1 }, { S("rings"), 1 },
        { S("sendEnabled"), true }, { S("csid"), QString() }, { S("tsid"), QString() } };
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!store.device.contains(it.key()))
            store.device.insert(it.key(), it.value());
    const QString number = store.device.value(S("number")).toString();
    if (store.device.value(S("csid")).toString().isEmpty())
        store.device.insert(S("csid"), number);
    if (store.device.value(S("tsid")).toString().isEmpty())
        store.device.insert(S("tsid"), number);
    auto read = [&](const char* name, std::map<qint64, QJsonObject>& into) {
        for (const QJsonValue& v : root.value(S(name)).toArray()) {
            QJsonObject o = v.toObject();
            const qint64 id = o.value(S("id")).toInteger();
            if (id <= 0 || id >= kServiceIdLimit - 1)
                continue;
            into[id] = o;
            store.nextId = std::max(store.nextId, id + 1);
        }
    };
    read("outgoing", store.outgoing);
    read("inbox", store.inbox);
    read("sent", store.sent);
    for (auto& [id, job] : store.outgoing)
        if (job.value(S("status")).toInt() == kJobInProgress)
            job.insert(S("status"), kJobPending);
    return store;
}

} // namespace msfax
