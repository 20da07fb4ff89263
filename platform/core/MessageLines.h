#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>

class QIODevice;

/// The framing of the suite's local-socket protocols (the fax engine's, the fax service's): one
/// JSON object a line, compact, ended by "\n". What the objects say is each protocol's own.
namespace platform {

/// The longest unfinished line a server keeps reading before it takes the peer for broken.
inline constexpr qsizetype kMaxMessageLineBytes = 1024 * 1024;

/// One message as it travels: its compact JSON and "\n".
QByteArray MessageLine(const QJsonObject& message);

/// Writes one message to the device (no flush: the caller decides when).
void WriteMessage(QIODevice& device, const QJsonObject& message);

/// Hands every whole line the device holds to `handle`, in order, as its object (a line that is
/// not a JSON object reads as an empty one). An unfinished line stays for the next call. False
/// when what stays is longer than `maxPending` (0: no bound): the caller drops the peer.
bool ReadMessages(QIODevice& device, const std::function<void(const QJsonObject&)>& handle,
    qsizetype maxPending = 0);

/// A server's side of a connection (a local socket): answers each whole request line with
/// `answer(request)`, which gets the request's "seq", and flushes it at once. False as
/// ReadMessages, with the server's bound.
template <typename Socket>
bool AnswerRequests(Socket& socket, const std::function<QJsonObject(const QJsonObject&)>& answer,
    qsizetype maxPending = kMaxMessageLineBytes)
{
    return ReadMessages(
        socket,
        [&](const QJsonObject& request) {
            QJsonObject reply = answer(request);
            reply.insert(QStringLiteral("seq"), request.value(QStringLiteral("seq")));
            WriteMessage(socket, reply);
            socket.flush();
        },
        maxPending);
}

} // namespace platform
