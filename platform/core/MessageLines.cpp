#include "platform/core/MessageLines.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QSet>

namespace platform {

QByteArray MessageLine(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

void WriteMessage(QIODevice& device, const QJsonObject& message)
{
    device.write(MessageLine(message));
}

bool ReadMessages(
    QIODevice& device, const std::function<void(const QJsonObject&)>& handle, qsizetype maxPending)
{
    // Each line is read into one buffer that holds all that is pending: a long line (a list of
    // thousands of records) is not grown piece by piece as the device hands out its chunks.
    QByteArray line;
    while (device.canReadLine()) {
        const qint64 pending = device.bytesAvailable();
        if (line.size() <= pending)
            line.resize(qsizetype(pending) + 1);
        const qint64 length = device.readLine(line.data(), line.size());
        if (length < 0)
            break;
        handle(QJsonDocument::fromJson(QByteArray::fromRawData(line.constData(), qsizetype(length)))
                   .object());
    }
    return maxPending <= 0 || device.bytesAvailable() <= maxPending;
}

QJsonObject Withdrawal(qint64 seq)
{
    return { { QLatin1StringView(kWithdrawKey), seq } };
}

std::vector<ReadRequest> ReadRequests(QIODevice& device, qsizetype maxPending, bool* kept)
{
    std::vector<ReadRequest> requests;
    QSet<qint64> withdrawn;
    *kept = ReadMessages(
        device,
        [&](const QJsonObject& message) {
            if (const QJsonValue seq = message.value(QLatin1StringView(kWithdrawKey));
                seq.isDouble())
                withdrawn.insert(seq.toInteger());
            else
                requests.push_back({ message });
        },
        maxPending);
    for (ReadRequest& read : requests)
        read.withdrawn
            = withdrawn.contains(read.request.value(QStringLiteral("seq")).toInteger(-1));
    return requests;
}

} // namespace platform
