#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>
#include <vector>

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

/// The message by which a caller that gave up waiting for an answer withdraws its request:
/// {"withdraw": <the request's "seq">}. It has no answer.
inline constexpr char kWithdrawKey[] = "withdraw";

/// The withdrawal of the request with that "seq".
QJsonObject Withdrawal(qint64 seq);

/// What a server reads of a connection at once: the requests in order, each with whether a
/// withdrawal among them withdraws it (the withdrawals themselves are not listed).
struct ReadRequest {
    QJsonObject request;
    bool withdrawn = false;
};
/// Reads every whole line the device holds; false in *kept as ReadMessages.
std::vector<ReadRequest> ReadRequests(QIODevice& device, qsizetype maxPending, bool* kept);

/// A server's side of a connection (a local socket): answers each whole request line with
/// `answer(request)`, which gets the request's "seq", and flushes it at once. A request that
/// its caller withdrew before the server read it (the server was stopped, or held up) is not
/// carried out: its caller told its user it failed. Its answer says so, and withdrawn(request,
/// answer) is told. False as ReadMessages, with the server's bound.
template <typename Socket>
bool AnswerRequests(Socket& socket, const std::function<QJsonObject(const QJsonObject&)>& answer,
    qsizetype maxPending = kMaxMessageLineBytes,
    const std::function<void(const QJsonObject&, const QJsonObject&)>& withdrawn = {})
{
    bool kept = true;
    for (const ReadRequest& read : ReadRequests(socket, maxPending, &kept)) {
        QJsonObject reply;
        if (read.withdrawn) {
            reply = { { QStringLiteral("ok"), false },
                { QStringLiteral("error"),
                    QStringLiteral("not carried out: its caller had given up waiting") } };
            if (withdrawn)
                withdrawn(read.request, reply);
        } else {
            reply = answer(read.request);
        }
        reply.insert(QStringLiteral("seq"), read.request.value(QStringLiteral("seq")));
        WriteMessage(socket, reply);
        socket.flush();
    }
    return kept;
}

} // namespace platform
