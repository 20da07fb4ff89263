#include "outside/telvox/LineStations.h"

#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace telvox {

namespace {

// As long as a caller waits for a station's answer to its ring.
constexpr int kCallEndedWaitMs = 15000;

QString StationsFile()
{
    const QString folder
        = platform::RootFolderPath(platform::RootFolder::Outside) + QStringLiteral("/line");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/stations.json");
}

QJsonArray ReadStations()
{
    QFile file(StationsFile());
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return {};
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("stations"))
        .toArray();
}

} // namespace

bool RegisterLineStation(const LineStation& station, QString* error)
{
    QJsonArray stations;
    for (const QJsonValue& v : ReadStations())
        if (v.toObject().value(QStringLiteral("number")).toString() != station.number)
            stations.append(v);
    stations.append(QJsonObject { { QStringLiteral("number"), station.number },
        { QStringLiteral("socket"), station.socketName },
        { QStringLiteral("program"), station.program } });
    if (auto written = platform::WriteWholeFile(StationsFile(),
            QJsonDocument(QJsonObject { { QStringLiteral("stations"), stations } }).toJson());
        !written) {
        *error = written.error();
        return false;
    }
    return true;
}

std::optional<LineStation> FindLineStation(const QString& dialString)
{
    for (const QJsonValue& v : ReadStations()) {
        const QJsonObject o = v.toObject();
        LineStation station { o.value(QStringLiteral("number")).toString(),
            o.value(QStringLiteral("socket")).toString(),
            o.value(QStringLiteral("program")).toString() };
        // A socket name is a plain file name: nothing that leads out of the socket folder.
        if (station.number.isEmpty() || station.socketName.isEmpty()
            || station.socketName.contains(u'/') || station.program.contains(u'/'))
            continue;
        if (DialStringReaches(dialString, station.number))
            return station;
    }
    return std::nullopt;
}

QJsonObject RingRequest(const QString& number, const QString& tsid)
{
    return { { QStringLiteral("op"), QStringLiteral("ring") }, { QStringLiteral("number"), number },
        { QStringLiteral("tsid"), tsid } };
}

QJsonObject CallEndedRequest(qint64 call, const CallResult& result)
{
    return { { QStringLiteral("op"), QStringLiteral("callEnded") },
        { QStringLiteral("call"), call }, { QStringLiteral("completion"), result.rxCompletion },
        { QStringLiteral("pages"), result.pagesReceived },
        { QStringLiteral("bitRate"), result.bitRate },
        { QStringLiteral("yResolution"), result.yResolution },
        { QStringLiteral("remoteId"), result.remoteIdSeenByAnswerer },
        { QStringLiteral("seconds"), result.audioSeconds } };
}

CallResult CallResultOf(const QJsonObject& r)
{
    CallResult result;
    result.rxCompletion = r.value(QStringLiteral("completion")).toInt(kInternalError);
    result.pagesReceived = std::clamp(r.value(QStringLiteral("pages")).toInt(), 0, 10000);
    result.bitRate = std::max(0, r.value(QStringLiteral("bitRate")).toInt());
    result.yResolution = std::max(0, r.value(QStringLiteral("yResolution")).toInt());
    result.remoteIdSeenByAnswerer = r.value(QStringLiteral("remoteId")).toString().left(40);
    result.audioSeconds = std::max(0.0, r.value(QStringLiteral("seconds")).toDouble());
    return result;
}

void SendCallEnded(EngineClient& station, qint64 call, const CallResult& result)
{
    // Withdrawn, the end would leave a station that read it late to drop the pages it took,
    // while the caller records them as sent.
    (void)station.Request(
        CallEndedRequest(call, result), kCallEndedWaitMs, EngineClient::Late::Kept);
}

} // namespace telvox
