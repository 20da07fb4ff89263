#include "platform/core/MessageLines.h"

#include <QIODevice>
#include <QJsonDocument>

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
    while (device.canReadLine())
        handle(QJsonDocument::fromJson(device.readLine()).object());
    return maxPending <= 0 || device.bytesAvailable() <= maxPending;
}

} // namespace platform
