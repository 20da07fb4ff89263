#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QLocalSocket;

namespace telvox {

/// A connection to the world root's engine server. Requests wait for their answer (events
/// that arrive meanwhile are kept and handed on afterwards, from the event loop, so a handler
/// never runs inside another call to the engine).
class EngineClient : public QObject {
public:
    explicit EngineClient(QObject* parent = nullptr);
    /// A connection to another server of the world root that speaks the same protocol: its
    /// socket's name in the root's socket folder and its program in the install folder.
    EngineClient(QString socketName, QString program, QObject* parent = nullptr);
    ~EngineClient() override;

    /// Connects, starting the server program when none answers and startServer is Yes. False
    /// when no server answered within timeoutMs.
    enum class StartServer { No, Yes };
    bool Connect(StartServer startServer, int timeoutMs = 15000);
    bool IsConnected() const;

    /// One request; the answer, or nothing when the server is gone or did not answer in time
    /// (the connection is then dropped and the next request connects again).
    std::optional<QJsonObject> Request(QJsonObject request, int timeoutMs = 15000);

    /// Subscribes to the server's events; they reach the handler on this thread.
    bool Subscribe(std::function<void(const QJsonObject&)> handler);

private:
    void ReadAvailable();
    void DeliverEvents();

    QString m_socketName;
    QString m_program;
    std::unique_ptr<QLocalSocket> m_socket;
    std::function<void(const QJsonObject&)> m_handler;
    std::deque<QJsonObject> m_events;
    std::deque<QJsonObject> m_answers;
    qint64 m_seq = 0;
    bool m_subscribed = false;
    bool m_delivering = false;
};

/// A control's use of the engine: connected and subscribed at the first request (the server
/// started when none runs), the events handed to onEvent from the event loop.
class EngineSession {
public:
    explicit EngineSession(std::function<void(const QJsonObject&)> onEvent)
        : m_onEvent(std::move(onEvent))
    {
    }
    /// False when no server answered.
    bool Connect();
    /// The answer of a request the engine accepted; else the engine's reason, or "The fax
    /// engine does not answer".
    std::expected<QJsonObject, QString> Ask(QJsonObject request);

private:
    EngineClient m_client;
    std::function<void(const QJsonObject&)> m_onEvent;
    bool m_subscribed = false;
};

/// Ends the world root's engine server when one answers: asks it to shut down and waits up to
/// waitMs for its process, which is killed when it has not ended by then. Nothing happens when
/// no server answers within a second.
void StopEngineServer(int waitMs = 10000);

} // namespace telvox
