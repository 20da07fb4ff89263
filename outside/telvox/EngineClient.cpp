#include "outside/telvox/EngineClient.h"

#include "outside/telvox/EngineProtocol.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/LocalSocket.h"
#include "platform/core/MessageLines.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <optional>

namespace telvox {

namespace {

// How long a client waits after a server it started gave way before it starts one again, and
// how often it starts one for one connection: a server that cannot start at all (a broken
// store, say) is not started for ever.
constexpr qint64 kStartAgainMs = 100;
constexpr int kMostStarts = 5;
// How often a client that lost its server looks for one besides the changes in its socket
// folder: a server that came back in another folder (the root's record moved) tells nothing
// there.
constexpr int kReturnLookMs = 5000;
// How long a request waits for its answer before it looks whether the server's process is
// stopped.
constexpr int kStoppedLookMs = 100;
// How long a request that finds no server waits for one it starts: starting is not hanging.
constexpr int kStartWaitMs = 15000;

std::atomic<int> g_controlRequestBound { 15000 };

} // namespace

EngineClient::EngineClient(QObject* parent)
    : QObject(parent)
{
}

EngineClient::EngineClient(QString socketName, QString program, QObject* parent)
    : QObject(parent)
    , m_socketName(std::move(socketName))
    , m_program(std::move(program))
{
}

EngineClient::~EngineClient() = default;

bool EngineClient::IsConnected() const
{
    return m_socket && m_socket->IsConnected();
}

QString EngineClient::LastFailure() const
{
    return m_lastFailure;
}

bool EngineClient::Connect(StartServer startServer, int timeoutMs)
{
    m_lastFailure.clear();
    if (IsConnected())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    while (ConnectSocket(startServer, deadline)) {
        if (!m_wantsEvents)
            return true;
        StopWatchingForReturn();
        // A server that takes the connection and ends before it answers was ending as it was
        // found (its process exits, or it was stopped and is killed): the next one is waited
        // for, and looked for while time is left. A subscription that is only late counts.
        if (SubscribeHere() || IsConnected())
            return true;
        if (deadline.hasExpired())
            break;
    }
    // Whoever wants the events waits for the next server, whatever the caller does now, and
    // is told what that one did meanwhile.
    if (m_wantsEvents) {
        m_missed = true;
        WatchForReturn();
    }
    return false;
}

bool EngineClient::ConnectSocket(StartServer startServer, const QDeadlineTimer& deadline)
{
    m_runsElsewhere = false;
    // Without a socket folder this user can trust no server can be reached: no use waiting.
    const auto socketPath = m_socketName.isEmpty() ? ServerSocketPath() : platform::SocketFolder();
    if (!socketPath) {
        qWarning("telvox: %s", qUtf8Printable(socketPath.error()));
        m_lastFailure = socketPath.error();
        return false;
    }
    const QString path = m_socketName.isEmpty() ? *socketPath : *socketPath + u'/' + m_socketName;
    // The server's socket appears in its folder (renamed into place): that tells when to try
    // again, as does the end of a server started here.
    platform::ChangeWatch watch;
    watch.AddFolder(QFileInfo(path).path());
    std::optional<platform::process::ProcessWatch> server;
    bool started = false;
    int starts = 0;
    if (m_open)
        Ended();
    while (true) {
        m_socket = std::make_unique<platform::LocalSocket>();
        if (m_socket->ConnectTo(path, 500))
            break;
        m_socket.reset();
        if (startServer == StartServer::Yes && !started && starts < kMostStarts) {
            ++starts;
            // A second server started by another client at the same moment gives way by
            // itself (the server's mutex), so starting one here is always safe.
            platform::ProcessId pid = 0;
            const QString program = platform::process::ResolveProgram(
                m_program.isEmpty() ? QString::fromLatin1(kServerProgram) : m_program);
            started
                = !program.isEmpty() && platform::process::StartProcess(program, {}, {}, &pid) == 0;
            if (started && pid != 0) {
                server.emplace(pid);
                watch.AddDescriptor(server->Descriptor());
            }
        }
        if (deadline.hasExpired()) {
            m_lastFailure = u"nothing answers at "_qs + path;
            // The engine's server holds its mutex while it runs: one that does so without
            // listening here was started where this root's programs no longer meet (by an
            // earlier version, or before its socket folder was removed).
            m_runsElsewhere = m_socketName.isEmpty()
                && platform::kernel::NamedMutex::Open(QString::fromLatin1(kServerMutexName));
            if (m_runsElsewhere)
                m_lastFailure += u", while the engine's server of this world root runs: it "
                                 u"listens elsewhere (an earlier version's, or its socket was "
                                 u"removed); end Telvox4 and try again"_qs;
            return false;
        }
        // A server that gave way ended because another held the root: that one answers soon,
        // or it was ending for want of clients, and then the next start here takes over. Its
        // end is no reason to look again at once.
        bool gaveWay = false;
        if (server && server->Wait(0) == platform::process::kWaitObject0) {
            watch.RemoveDescriptor(server->Descriptor());
            server.reset();
            gaveWay = true;
        }
        const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
        if (gaveWay) {
            watch.WaitForChange(int(std::min<qint64>(left, kStartAgainMs)));
            started = false;
        } else {
            watch.WaitForChange(int(left));
        }
    }
    m_open = true;
    m_elsewhereLooks = 0;
    m_stopped = false;
    m_unanswered = 0;
    m_subscribed = false;
    m_subscription = 0;
    connect(m_socket.get(), &QIODevice::readyRead, this, [this] { ReadAvailable(); });
    connect(m_socket.get(), &QIODevice::readChannelFinished, this, [this] { Ended(); });
    return true;
}

// The end of the connection, seen at once whether a request or the event loop met it: a
// client that wants the events must never be left without a server it watches for.
void EngineClient::Ended()
{
    if (!m_open)
        return;
    m_open = false;
    m_subscription = 0;
    const bool heard = std::exchange(m_subscribed, false);
    if (m_wantsEvents)
        m_missed = true;
    // Told from the event loop: the end may be seen inside a request.
    QTimer::singleShot(0, this, [this, heard] {
        if (heard && m_onLost)
            m_onLost();
        WatchForReturn();
    });
}

bool EngineClient::SubscribeHere()
{
    // A server that reads it only later (it was stopped, or busy) still sends its events here,
    // as the handler wants; its answer is taken when it comes.
    auto answer = Exchange(
        { { QStringLiteral("op"), QStringLiteral("subscribe") } }, m_requestBound, Late::Kept);
    if (answer) {
        SubscriptionAnswered(*answer);
        return m_subscribed;
    }
    if (IsConnected()) {
        m_subscription = m_seq;
        m_missed = true;
        Unheard();
    }
    return false;
}

void EngineClient::SubscriptionAnswered(const QJsonObject& answer)
{
    m_subscription = 0;
    m_subscribed = answer.value(QStringLiteral("ok")).toBool();
    if (!m_subscribed) {
        m_lastFailure = answer.value(QStringLiteral("error")).toString();
        m_missed = true;
        Unheard();
        return;
    }
    m_toldUnheard = false;
    if (std::exchange(m_missed, false))
        QTimer::singleShot(0, this, [this] {
            if (m_onReconnected)
                m_onReconnected();
        });
}

void EngineClient::Unheard()
{
    if (std::exchange(m_toldUnheard, true))
        return;
    QTimer::singleShot(0, this, [this, why = m_lastFailure] {
        if (m_onUnheard && m_toldUnheard)
            m_onUnheard(why);
    });
}

void EngineClient::WatchForReturn()
{
    if (!m_wantsEvents || IsConnected() || m_returnLook)
        return;
    const auto socketPath = m_socketName.isEmpty() ? ServerSocketPath() : platform::SocketFolder();
    m_returnWatch = std::make_unique<platform::ChangeWatch>();
    if (socketPath)
        m_returnWatch->AddFolder(
            m_socketName.isEmpty() ? QFileInfo(*socketPath).path() : *socketPath);
    if (m_returnWatch->Descriptor() >= 0) {
        m_returnNotifier = std::make_unique<QSocketNotifier>(
            qintptr(m_returnWatch->Descriptor()), QSocketNotifier::Read);
        connect(m_returnNotifier.get(), &QSocketNotifier::activated, this,
            [this] { LookForReturn(Look::Changed); });
    }
    m_returnLook = std::make_unique<QTimer>();
    connect(m_returnLook.get(), &QTimer::timeout, this, [this] { LookForReturn(Look::Periodic); });
    m_returnLook->start(kReturnLookMs);
    // It may be back already: the watch came after its socket did.
    QTimer::singleShot(0, this, [this] { LookForReturn(Look::Changed); });
}

void EngineClient::LookForReturn(Look look)
{
    if (!m_returnLook)
        return;
    if (m_returnWatch)
        m_returnWatch->Drain();
    // Connecting subscribes again and stops the watch; a failure keeps it.
    if (Connect(StartServer::No, 0))
        return;
    // A server starting holds the root's mutex a moment before it listens; one that still
    // listens nowhere here at the next look a period later runs elsewhere.
    if (!m_runsElsewhere)
        m_elsewhereLooks = 0;
    else if (look == Look::Periodic && ++m_elsewhereLooks >= 2)
        Unheard();
}

void EngineClient::StopWatchingForReturn()
{
    // Let go from the event loop: this runs inside the notifier's or the timer's own signal.
    if (m_returnNotifier) {
        m_returnNotifier->setEnabled(false);
        m_returnNotifier.release()->deleteLater();
    }
    if (m_returnLook) {
        m_returnLook->stop();
        m_returnLook.release()->deleteLater();
    }
    m_returnWatch.reset();
}

void EngineClient::ReadAvailable()
{
    if (!m_socket)
        return;
    platform::ReadMessages(*m_socket, [this](const QJsonObject& message) {
        if (message.contains(QStringLiteral("event"))) {
            m_events.push_back(message);
            return;
        }
        const qint64 seq = message.value(QStringLiteral("seq")).toInteger();
        // A server answers in order: an answer to that request, or to a later one, is the end
        // of its hang.
        if (m_unanswered != 0 && seq >= m_unanswered)
            m_unanswered = 0;
        // A subscription answered late: the events flow from here, and what was missed is the
        // owner's to look at.
        if (m_subscription != 0 && seq == m_subscription) {
            SubscriptionAnswered(message);
            return;
        }
        m_answers.push_back(message);
    });
    if (!m_events.empty())
        QTimer::singleShot(0, this, [this] { DeliverEvents(); });
}

void EngineClient::DeliverEvents()
{
    if (m_delivering)
        return;
    m_delivering = true;
    while (!m_events.empty()) {
        const QJsonObject event = m_events.front();
        m_events.pop_front();
        if (m_handler)
            m_handler(event);
    }
    m_delivering = false;
}

std::optional<QJsonObject> EngineClient::Request(QJsonObject request, int bound, Late late)
{
    // A server that died since the last request has closed the socket; notice it before
    // writing, so the request goes to a fresh server instead of into the void.
    if (m_socket) {
        m_socket->waitForReadyRead(0);
        ReadAvailable();
    }
    if (!IsConnected() && !Connect(StartServer::Yes, std::max(bound, kStartWaitMs)))
        return std::nullopt;
    return Exchange(std::move(request), bound, late);
}

std::optional<QJsonObject> EngineClient::Exchange(QJsonObject request, int bound, Late late)
{
    // The server that was connected to may have ended meanwhile (even as it was subscribed to).
    if (!IsConnected()) {
        Ended();
        m_lastFailure = u"it ended before it answered"_qs;
        return std::nullopt;
    }
    // While the server stays stopped, each request would cost its look again. A request kept
    // for the server to read later (a subscription) is written all the same.
    if (m_stopped && late == Late::Withdrawn) {
        if (platform::process::ProcessStopped(m_socket->PeerProcess())) {
            m_lastFailure = u"its process %1 is stopped"_qs.arg(m_socket->PeerProcess());
            return std::nullopt;
        }
        m_stopped = false;
    }
    // A server stuck in a request would only keep the next one waiting its bound again.
    if (m_unanswered != 0 && late == Late::Withdrawn) {
        m_lastFailure = m_unansweredFailure;
        return std::nullopt;
    }
    m_lastFailure.clear();
    const qint64 seq = ++m_seq;
    request.insert(QStringLiteral("seq"), seq);
    // The socket writes at once: no flush.
    platform::WriteMessage(*m_socket, request);
    const QDeadlineTimer deadline(bound);
    bool stopped = false;
    while (true) {
        ReadAvailable();
        while (!m_answers.empty()) {
            const QJsonObject answer = m_answers.front();
            m_answers.pop_front();
            if (answer.value(QStringLiteral("seq")).toInteger() == seq)
                return answer;
        }
        if (!IsConnected() || deadline.hasExpired())
            break;
        if (!m_socket->waitForReadyRead(
                static_cast<int>(std::min<qint64>(kStoppedLookMs, deadline.remainingTime())))) {
            // A stopped server answers once it is continued, not before: no use waiting.
            stopped = platform::process::ProcessStopped(m_socket->PeerProcess());
            if (stopped)
                break;
        }
    }
    if (!IsConnected()) {
        // A write into a connection the server closed ends it without a word from the socket.
        Ended();
        m_lastFailure = u"it ended before it answered"_qs;
        return std::nullopt;
    }
    // The connection stays, so its events still come; a late answer is passed over by its
    // number. Its caller is told the request failed, so the server is told not to carry it out
    // should it read it only now.
    if (late == Late::Withdrawn)
        platform::WriteMessage(*m_socket, platform::Withdrawal(seq));
    m_stopped = stopped;
    m_lastFailure = stopped ? u"its process %1 is stopped"_qs.arg(m_socket->PeerProcess())
                            : u"it did not answer within %1 s"_qs.arg(bound / 1000.0);
    if (!stopped) {
        m_unanswered = seq;
        m_unansweredFailure = m_lastFailure;
    }
    return std::nullopt;
}

bool EngineClient::Subscribe(std::function<void(const QJsonObject&)> handler)
{
    m_handler = std::move(handler);
    m_wantsEvents = true;
    if (m_subscribed && IsConnected())
        return true;
    if (m_socket) {
        m_socket->waitForReadyRead(0);
        ReadAvailable();
    }
    // Connecting subscribes, and a client that reaches no server watches for one.
    if (!IsConnected())
        return Connect(StartServer::Yes, std::max(m_requestBound, kStartWaitMs)) && m_subscribed;
    if (m_subscription != 0)
        return false;
    return SubscribeHere();
}

void SetControlRequestBound(int timeoutMs)
{
    g_controlRequestBound = timeoutMs;
}

EngineSession::EngineSession(std::function<void(const QJsonObject&)> onEvent)
    : m_onEvent(std::move(onEvent))
{
    m_client.SetRequestBound(g_controlRequestBound);
}

bool EngineSession::Connect()
{
    // Subscribed once; from then on the client subscribes to each server it connects to.
    if (!std::exchange(m_subscribing, true))
        return m_client.Subscribe(m_onEvent) || m_client.IsConnected();
    return m_client.IsConnected() || m_client.Connect(EngineClient::StartServer::Yes);
}

std::expected<QJsonObject, platform::com::ComError> EngineSession::Ask(QJsonObject request)
{
    const QString silent = QStringLiteral("The fax engine does not answer");
    if (!Connect())
        return ControlFailure(
            m_client.LastFailure().isEmpty() ? silent : silent + u": " + m_client.LastFailure());
    auto answer = m_client.Request(std::move(request));
    if (!answer)
        return ControlFailure(
            m_client.LastFailure().isEmpty() ? silent : silent + u": " + m_client.LastFailure());
    if (!answer->value(QStringLiteral("ok")).toBool())
        return ControlFailure(answer->value(QStringLiteral("error")).toString());
    return *answer;
}

std::unexpected<platform::com::ComError> ControlFailure(const QString& reason)
{
    return std::unexpected(platform::com::ComError { platform::com::kDispEException, reason });
}

std::unexpected<platform::com::ComError> BadParamCount()
{
    return std::unexpected(platform::com::ComError { platform::com::kDispEBadParamCount, {} });
}

std::unexpected<platform::com::ComError> MemberNotFound()
{
    return std::unexpected(platform::com::ComError { platform::com::kDispEMemberNotFound, {} });
}

std::expected<void, platform::com::ComError> PutRecordField(
    QJsonObject& record, const RecordField& field, const platform::com::Variant& value)
{
    const QString name = QString::fromLatin1(field.name);
    if (field.kind == RecordField::Text) {
        auto text = value.ToText();
        if (!text)
            return std::unexpected(text.error());
        record.insert(name, *text);
        return {};
    }
    std::int32_t n = 0;
    if (field.kind == RecordField::Int16) {
        auto small = value.ToInt16();
        if (!small)
            return std::unexpected(small.error());
        n = *small;
    } else {
        auto whole = value.ToInt32();
        if (!whole)
            return std::unexpected(whole.error());
        n = *whole;
    }
    record.insert(name, n);
    return {};
}

std::optional<bool> EngineHoldsFaxOf(const QString& files)
{
    EngineClient client;
    if (!client.Connect(EngineClient::StartServer::Yes))
        return std::nullopt;
    const auto answer = client.Request(
        { { QStringLiteral("op"), QStringLiteral("find") }, { QStringLiteral("files"), files } });
    if (!answer || !answer->value(QStringLiteral("ok")).toBool())
        return std::nullopt;
    return !answer->value(QStringLiteral("ids")).toArray().isEmpty();
}

void StopEngineServer(int waitMs)
{
    EngineClient client;
    if (!client.Connect(EngineClient::StartServer::No, 1000))
        return;
    const auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
    const auto pid = static_cast<platform::ProcessId>(
        ping ? ping->value(QStringLiteral("pid")).toInteger() : 0);
    // Watched before it is asked to end, so its id cannot be taken by another process first.
    platform::process::ProcessWatch watch(pid);
    (void)client.Request({ { QStringLiteral("op"), QStringLiteral("shutdown") } });
    if (pid > 0 && watch.Wait(waitMs) != platform::process::kWaitObject0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace telvox
