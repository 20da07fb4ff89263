/*
 * Runs a PulseAudio daemon of its own and a "pactl subscribe" beside it, and gathers what the
 * subscriber prints in one growing buffer. The constructor does the whole start in order: find the
 * programs, start the daemon, poll it until it answers, then provoke sink events until the
 * subscriber is seen to report one. A failure on the way leaves a reason and an empty address,
 * which is how a caller tells the outcomes apart. WaitForPlayedStream later reads on into the same
 * buffer, so events heard during the start count too.
 */
#include "tests/support/SoundServer.h"

#include "platform/core/WorldRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace qvil::test {

struct SoundServer::Impl {
    QProcess server;
    QProcess events;
    QString pactl;
    QString address;
    QString why;
    // What the subscriber has printed so far. It is only appended to, since an event's line may
    // arrive in pieces and is searched for in the whole.
    QByteArray told;

    // pactl ends with a non-zero code when it cannot connect, so exit code 0 means a full exchange
    // with the server. Each call is a new process and may block for up to 10 seconds.
    bool Answers()
    {
        QProcess info;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address);
        info.setProcessEnvironment(environment);
        info.start(pactl, { QStringLiteral("info") });
        return info.waitForFinished(10000) && info.exitCode() == 0;
    }

    void Pactl(const QStringList& arguments)
    {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address);
        run.setProcessEnvironment(environment);
        run.start(pactl, arguments);
        run.waitForFinished(10000);
    }

    static void End(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(10000);
    }
};

SoundServer::SoundServer()
    : m_impl(std::make_unique<Impl>())
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    m_impl->pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (daemon.isEmpty() || m_impl->pactl.isEmpty()) {
        m_impl->why = QStringLiteral("PulseAudio's server and tools are not installed");
        return;
    }
    const QString runtime = platform::WorldRoot() + u"/pulse-runtime";
    QDir().mkpath(runtime + u"/home");
    const QString socket = runtime + u"/native";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), runtime + u"/home");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // TestMain points PULSE_SERVER at a socket for the programs under test; the daemon must not
    // inherit that.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_impl->server.setProcessEnvironment(environment);
    // One channel for both outputs, so that the log sent to stderr is there for Why() when the
    // server does not answer.
    m_impl->server.setProcessChannelMode(QProcess::MergedChannels);
    // "-n" keeps the default script out, so the null sink and the socket are the modules asked
    // for. Without a detached daemon the server stays a direct child, which state() and kill()
    // depend on; the idle time of -1 keeps it alive while no client is connected.
    m_impl->server.start(daemon,
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
            QStringLiteral("--load=module-null-sink sink_name=qvil_null"),
            u"--load=module-native-protocol-unix auth-anonymous=1 socket="_qs + socket });
    if (!m_impl->server.waitForStarted(10000)) {
        m_impl->why = QStringLiteral("pulseaudio cannot be started");
        return;
    }
    // Set before the first poll because Answers() connects to it; the failure paths below clear it
    // again.
    m_impl->address = u"unix:"_qs + socket;
    // The server says nothing when it is ready; its answer is the sign.
    QDeadlineTimer ready(30000);
    while (!m_impl->Answers() && m_impl->server.state() == QProcess::Running && !ready.hasExpired())
        m_impl->server.waitForFinished(50);
    // Asked once more, as the loop also ends when the server dies or the time runs out.
    if (!m_impl->Answers()) {
        m_impl->why
            = u"pulseaudio did not answer: "_qs + QString::fromLocal8Bit(m_impl->server.readAll());
        m_impl->address.clear();
        Impl::End(m_impl->server);
        return;
    }
    // The listener hears everything once a change of the test's own reaches it; a volume that
    // stays is no change, so it alternates.
    QProcessEnvironment listener = QProcessEnvironment::systemEnvironment();
    listener.insert(QStringLiteral("PULSE_SERVER"), m_impl->address);
    m_impl->events.setProcessEnvironment(listener);
    m_impl->events.start(m_impl->pactl, { QStringLiteral("subscribe") });
    m_impl->events.waitForStarted(10000);
    QDeadlineTimer listening(20000);
    // Turn 0 sets 90%, turn 1 sets 80%, turn 2 sets 90% again. A change made before the
    // subscription took hold goes unheard, and the next turn makes another.
    for (int turn = 0; !m_impl->told.contains("'change' on sink") && !listening.hasExpired();
         ++turn) {
        m_impl->Pactl({ QStringLiteral("set-sink-volume"), QStringLiteral("qvil_null"),
            turn % 2 == 0 ? QStringLiteral("90%") : QStringLiteral("80%") });
        m_impl->events.waitForReadyRead(200);
        m_impl->told += m_impl->events.readAll();
    }
    if (!m_impl->told.contains("'change' on sink")) {
        m_impl->why = QStringLiteral("the server's events cannot be heard");
        m_impl->address.clear();
        Impl::End(m_impl->events);
        Impl::End(m_impl->server);
    }
}

SoundServer::~SoundServer()
{
    Impl::End(m_impl->events);
    Impl::End(m_impl->server);
}

QString SoundServer::Address() const
{
    return m_impl->address;
}

QString SoundServer::Why() const
{
    return m_impl->why;
}

// The two events are looked for anywhere in the buffer and not matched by stream, so once both are
// there, later calls return at once. After a timeout the text comes back as it is; the caller has
// to check it.
QByteArray SoundServer::WaitForPlayedStream(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!(m_impl->told.contains("'new' on sink-input")
               && m_impl->told.contains("'remove' on sink-input"))
        && !deadline.hasExpired()) {
        m_impl->events.waitForReadyRead(100);
        m_impl->told += m_impl->events.readAll();
    }
    return m_impl->told;
}

} // namespace qvil::test
