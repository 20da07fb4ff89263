#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace qvil::test {

/// A server of the suite's local-socket protocol (one JSON object a line, answers by "seq")
/// that hangs while its process runs, as a server stuck in a request does: it listens on the
/// socket path given, takes subscriptions ("subscribe") and answers "ping" and the requests it
/// is given answers for; every other request stays without an answer. It serves on a thread of
/// its own, so the code under test may ask it from the test's thread and block while it does.
class SilentServer {
public:
    /// answers: an answer (without "seq") by request "op".
    explicit SilentServer(const QString& socketPath, QHash<QString, QJsonObject> answers = {});
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    /// Whether it listens at the path.
    bool Listening() const;
    /// The "op" of every request it was sent, in the order they came.
    QStringList Requests() const;
    /// Sends the event to every connection that subscribed.
    void Emit(const QJsonObject& event);
    /// Answers every request left without an answer so far with answer (its "seq" added), as
    /// the server would once it goes on.
    void AnswerLeftOnes(const QJsonObject& answer);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qvil::test
