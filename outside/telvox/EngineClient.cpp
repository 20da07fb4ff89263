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

EngineClient::~EngineClient()
{
    StopWatchingForReturn();
}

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
    const QDeadlineTimer deadline(timeoutMs);
    bool started = false;
    int starts = 0;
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
            if (m_socketName.isEmpty()
                && platform::kernel::NamedMutex::Open(QString::fromLatin1(kServerMutexName)))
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
    m_stopped = false;
    m_unanswered = 0;
    connect(m_socket.get(), &QIODevice::readyRead, this, [this] { ReadAvailable(); });
    // Looked at from the event loop: the end may be seen inside a request.
    connect(m_socket.get(), &QIODevice::readChannelFinished, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_subscribed && m_onLost)
                m_onLost();
            WatchForReturn();
        });
    });
    if (m_subscribed) {
        StopWatchingForReturn();
        m_subscribed = false;
        if (Subscribe(m_handler) && m_onReconnected)
            QTimer::singleShot(0, this, [this] {
                if (m_onReconnected)
                    m_onReconnected();
            });
    }
    return true;
}

void EngineClient::WatchForReturn()
{
    if (!m_subscribed || IsConnected() || m_returnLook)
        return;
    const auto socketPath = m_socketName.isEmpty() ? ServerSocketPath() : platform::SocketFolder();
    m_returnWatch = std::make_unique<platform::ChangeWatch>();
    if (socketPath)
        m_returnWatch->AddFolder(
            m_socketName.isEmpty() ? QFileInfo(*socketPath).path() : *socketPath);
    if (m_returnWatch->Descriptor() >= 0) {
        m_returnNotifier = std::make_unique<QSocketNotifier>(
            qintptr(m_returnWatch->Descriptor()), QSocketNotifier::Read);
        connect(
            m_returnNotifier.get(), &QSocketNotifier::activated, this, [this] { LookForReturn(); });
    }
    m_returnLook = std::make_unique<QTimer>();
    connect(m_returnLook.get(), &QTimer::timeout, this, [this] { LookForReturn(); });
    m_returnLook->start(kReturnLookMs);
    // It may be back already.
    QTimer::singleShot(0, this, [this] { LookForReturn(); });
}

void EngineClient::LookForReturn()
{
    if (!m_returnLook)
        return;
    if (m_returnWatch)
        m_returnWatch->Drain();
    // Connecting subscribes again and stops the watch.
    (void)Connect(StartServer::No, 0);
}

void EngineClient::StopWatchingForReturn()
{
    m_returnNotifier.reset();
    m_returnWatch.reset();
    m_returnLook.reset();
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
        // A server answers in order: an answer to that request, or to a later one, is the end
        // of its hang.
        if (m_unanswered != 0 && message.value(QStringLiteral("seq")).toInteger() >= m_unanswered)
            m_unanswered = 0;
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
    // While the server stays stopped, each request would cost its look again.
    if (m_stopped) {
        if (platform::process::ProcessStopped(m_socket->PeerProcess())) {
            m_lastFailure = u"its process %1 is stopped"_qs.arg(m_socket->PeerProcess());
            return std::nullopt;
        }
        m_stopped = false;
    }
    // A server stuck in a request would only keep the next one waiting its bound again.
    if (m_unanswered != 0) {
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
        m_socket.reset();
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
    // A server that reads it only later (it was stopped) still sends its events here, as the
    // handler wants.
    auto answer = Request(
        { { QStringLiteral("op"), QStringLiteral("subscribe") } }, m_requestBound, Late::Kept);
    m_subscribed = answer && answer->value(QStringLiteral("ok")).toBool();
    return m_subscribed;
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
    if (m_subscribed && m_client.IsConnected())
        return true;
    if (!m_client.Connect(EngineClient::StartServer::Yes))
        return false;
    m_subscribed = m_client.Subscribe(m_onEvent);
    return m_subscribed;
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
