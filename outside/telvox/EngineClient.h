#pragma once

#include "platform/com/Com.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QSocketNotifier;
class QTimer;

namespace platform {
class ChangeWatch;
class LocalSocket;
} // namespace platform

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
    /// when no server answered within timeoutMs; LastFailure() then says why.
    enum class StartServer { No, Yes };
    bool Connect(StartServer startServer, int timeoutMs = 15000);
    bool IsConnected() const;
    /// Why the last Connect failed, naming the socket it looked for ("nothing answers at
    /// <path>", and when the world root's engine server runs all the same, that it listens
    /// elsewhere), or why the last request got no answer ("its process <pid> is stopped"); ""
    /// after a Connect or a request that worked.
    QString LastFailure() const;

    /// One request; the answer, or nothing when the server is gone (the next request connects
    /// again, waiting up to 15 s for a server it starts) or does not answer: it did not within
    /// timeoutMs (the client's bound when none is given), or its process is stopped (a stop
    /// signal, a debugger), which is not waited for. While it stays stopped, and while a
    /// request it did not answer in time is still unanswered (it hangs), every request fails at
    /// once: a caller on a window's thread never waits for it request after request. A request
    /// given up on is withdrawn (platform::Withdrawal), so a server that reads it only then does
    /// not carry it out. The connection stays, with its events; LastFailure() says why.
    std::optional<QJsonObject> Request(
        QJsonObject request, std::optional<int> timeoutMs = std::nullopt)
    {
        return Request(std::move(request), timeoutMs.value_or(m_requestBound), Late::Withdrawn);
    }
    /// What becomes of a request given up on: withdrawn, or left for the server to carry out
    /// whenever it reads it (a subscription, which the client asks for again in any case; the
    /// end of a call, which the other end settles however late it reads it).
    enum class Late { Withdrawn, Kept };
    /// One request as above, with its bound and what becomes of it when given up on.
    std::optional<QJsonObject> Request(QJsonObject request, int timeoutMs, Late late);
    /// How long a request waits for its answer when it names no bound (15 s until set).
    void SetRequestBound(int timeoutMs) { m_requestBound = timeoutMs; }

    /// Subscribes to the server's events; they reach the handler on this thread. From then on
    /// the client subscribes to every server of the root it reaches: one whose server ends (an
    /// idle end, a shutdown, a kill) connects again once a server of the root answers (it starts
    /// none itself: a server started by any program of the root is found) and subscribes again;
    /// events of the time between are not heard. A subscription the server does not answer in
    /// time (it is stopped, or busy) counts once its answer comes; one whose server ends first
    /// is made with the next server. True when this server took it now.
    bool Subscribe(std::function<void(const QJsonObject&)> handler);
    /// Whether the server connected to takes this client's events now.
    bool Subscribed() const { return m_subscribed; }
    /// Runs, from the event loop, each time a client subscribed again after it missed events: its
    /// server had ended, or a subscription was not taken at once. Its owner can then look at
    /// what happened meanwhile.
    void SetOnReconnected(std::function<void()> onReconnected)
    {
        m_onReconnected = std::move(onReconnected);
    }
    /// Runs, from the event loop, each time a subscribed client's server ends (an idle end, a
    /// shutdown, a kill): whatever it was doing, a call on the line included, is over.
    void SetOnLost(std::function<void()> onLost) { m_onLost = std::move(onLost); }
    /// Runs, from the event loop, once each time a client that wants the events finds a server
    /// of the root that it cannot hear: the server does not take the subscription (its process is
    /// stopped, it does not answer, it refused), or it runs where this client does not reach it.
    /// The text says why. What that server does is not heard until onReconnected runs.
    void SetOnUnheard(std::function<void(const QString&)> onUnheard)
    {
        m_onUnheard = std::move(onUnheard);
    }

private:
    // One request on the connection there is; none is made.
    std::optional<QJsonObject> Exchange(QJsonObject request, int timeoutMs, Late late);
    // Connects the socket, starting the server when asked; false at the deadline.
    bool ConnectSocket(StartServer startServer, const QDeadlineTimer& deadline);
    bool SubscribeHere();
    void SubscriptionAnswered(const QJsonObject& answer);
    void Unheard();
    void Ended();
    void ReadAvailable();
    void DeliverEvents();
    void WatchForReturn();
    // A look for a server after a change in the socket folder (or at once), or the look every
    // period.
    enum class Look { Changed, Periodic };
    void LookForReturn(Look look);
    void StopWatchingForReturn();

    QString m_socketName;
    QString m_program;
    std::unique_ptr<platform::LocalSocket> m_socket;
    QString m_lastFailure;
    std::function<void(const QJsonObject&)> m_handler;
    std::deque<QJsonObject> m_events;
    std::deque<QJsonObject> m_answers;
    qint64 m_seq = 0;
    int m_requestBound = 15000;
    // The owner subscribed: every server reached from then on is subscribed to.
    bool m_wantsEvents = false;
    // The server connected to takes the events.
    bool m_subscribed = false;
    // The subscription this server has not answered yet (it was stopped, or busy); 0 for none.
    qint64 m_subscription = 0;
    // Events were missed since the owner last heard a server (it ended, or a subscription was
    // not taken at once): the next subscription taken tells the owner.
    bool m_missed = false;
    // The owner was told it does not hear the server, and not yet that it hears one again.
    bool m_toldUnheard = false;
    // The connection's end has not been handled yet.
    bool m_open = false;
    // The last connect found the root's server running where this client does not reach it,
    // and the periodic looks in a row that found so.
    bool m_runsElsewhere = false;
    int m_elsewhereLooks = 0;
    // The server's process was found stopped at the last request.
    bool m_stopped = false;
    // The request the server left without an answer in time, and what its caller was told;
    // 0 once the server answered it (or any later one).
    qint64 m_unanswered = 0;
    QString m_unansweredFailure;
    bool m_delivering = false;
    // While a client that wants the events has no server: the socket folder's changes, and a
    // look now and then for a server that came back elsewhere (the root's socket folder moved).
    std::unique_ptr<platform::ChangeWatch> m_returnWatch;
    std::unique_ptr<QSocketNotifier> m_returnNotifier;
    std::unique_ptr<QTimer> m_returnLook;
    std::function<void()> m_onReconnected;
    std::function<void()> m_onLost;
    std::function<void(const QString&)> m_onUnheard;
};

/// A wait a user notices: the bound a program whose windows wait on the engine gives its
/// controls' requests.
inline constexpr int kNoticeableWaitMs = 1000;

/// How long the requests of this program's engine controls wait for an answer: 15 s unless
/// set. Set at start-up, before a control is made.
void SetControlRequestBound(int timeoutMs);

/// A control's use of the engine: connected and subscribed at the first request (the server
/// started when none runs), the events handed to onEvent from the event loop.
class EngineSession {
public:
    explicit EngineSession(std::function<void(const QJsonObject&)> onEvent);
    /// False when no server answered.
    bool Connect();
    /// As EngineClient::SetOnReconnected, SetOnLost and SetOnUnheard.
    void SetOnReconnected(std::function<void()> onReconnected)
    {
        m_client.SetOnReconnected(std::move(onReconnected));
    }
    void SetOnLost(std::function<void()> onLost) { m_client.SetOnLost(std::move(onLost)); }
    void SetOnUnheard(std::function<void(const QString&)> onUnheard)
    {
        m_client.SetOnUnheard(std::move(onUnheard));
    }
    /// The answer of a request the engine accepted; else ControlFailure with the engine's
    /// reason, or with "The fax engine does not answer" and why (EngineClient::Request).
    std::expected<QJsonObject, platform::com::ComError> Ask(QJsonObject request);

private:
    EngineClient m_client;
    std::function<void(const QJsonObject&)> m_onEvent;
    // The first use subscribed; the client keeps that for every server it reaches.
    bool m_subscribing = false;
};

/// The failures of the controls' members as their callers see them: the engine's (or the
/// control's) reason as an exception, too few arguments, a member the control lacks.
std::unexpected<platform::com::ComError> ControlFailure(const QString& reason);
std::unexpected<platform::com::ComError> BadParamCount();
std::unexpected<platform::com::ComError> MemberNotFound();

/// A property of a control's object kept in a field of a record: its dispatch id, the field's
/// name and the type the caller sees.
struct RecordField {
    platform::com::DispId id;
    const char* name;
    enum Kind { Text, Int16, Int32 } kind;
};
/// Stores a value put into the property in the record, converted to the field's type; a value
/// that does not convert gives the conversion's error and leaves the record as it was.
std::expected<void, platform::com::ComError> PutRecordField(
    QJsonObject& record, const RecordField& field, const platform::com::Variant& value);

/// Whether the world root's engine holds a fax, in any of its lists, that was given exactly
/// these files (a submit whose answer its client never heard); nothing when no server answered.
/// A server is started when none runs: the faxes it accepted outlive it.
std::optional<bool> EngineHoldsFaxOf(const QString& files);

/// Ends the world root's engine server when one answers: asks it to shut down and waits up to
/// waitMs for its process, which is killed when it has not ended by then. Nothing happens when
/// no server answers within a second.
void StopEngineServer(int waitMs = 10000);

} // namespace telvox
