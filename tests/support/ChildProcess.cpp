#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvil::test {

namespace {

std::map<std::string, ChildMain>& Children()
{
    static std::map<std::string, ChildMain> children;
    return children;
}

} // namespace

bool RegisterChild(const char* name, ChildMain main)
{
    Children()[name] = std::move(main);
    return true;
}

bool RunChildIfAsked(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::string(argv[1]) != "--qvil-child")
        return false;
    const auto it = Children().find(argv[2]);
    if (it == Children().end()) {
        *exitCode = 127;
        return true;
    }
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    *exitCode = it->second(args);
    return true;
}

QStringList ChildCommand(const QString& name, const QStringList& args)
{
    return QStringList { QCoreApplication::applicationFilePath(), QStringLiteral("--qvil-child"),
        name }
    + args;
}

int RunChild(const QString& name, const QStringList& args, int timeoutMs)
{
    QStringList command = ChildCommand(name, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool KillChildAtNameChange(const QString& name, const QStringList& args, const QStringList& folders,
    int killAt, int timeoutMs)
{
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0)
        return false;
    const auto closeNotify = qScopeGuard([notify] { ::close(notify); });
    constexpr std::uint32_t kNames = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    std::map<int, QByteArray> watched;
    const auto watch = [&](const QByteArray& folder) {
        const int wd = ::inotify_add_watch(notify, folder.constData(), kNames | IN_ONLYDIR);
        if (wd >= 0)
            watched[wd] = folder;
        return wd >= 0;
    };
    bool ok = true;
    for (const QString& folder : folders)
        ok = watch(QFile::encodeName(folder)) && ok;
    // The child waits after each call that may change a name until this side has counted what
    // the call changed (NameChangeStep.cpp): a kill then lands at its step, not some steps later
    // on a busy machine. Both ends are opened for reading and writing, so neither open waits.
    QTemporaryDir fifos;
    const QByteArray fifo = QFile::encodeName(fifos.path() + u"/fifo");
    const QByteArray stepFifo = fifo + ".step";
    const QByteArray goFifo = fifo + ".go";
    ok = ok && fifos.isValid() && ::mkfifo(stepFifo.constData(), 0600) == 0
        && ::mkfifo(goFifo.constData(), 0600) == 0;
    const int step = ok ? ::open(stepFifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    const int go = ok ? ::open(goFifo.constData(), O_RDWR | O_CLOEXEC) : -1;
    const auto closeFifos = qScopeGuard([step, go] {
        if (step >= 0)
            ::close(step);
        if (go >= 0)
            ::close(go);
    });
    QStringList command = ChildCommand(name, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString preloaded = env.value(u"LD_PRELOAD"_qs);
    env.insert(u"LD_PRELOAD"_qs,
        QStringLiteral(QVIL_NAME_CHANGE_STEP)
            + (preloaded.isEmpty() ? QString() : u':' + preloaded));
    env.insert(u"QVIL_NAME_CHANGE_STEP"_qs, QFile::decodeName(fifo));
    // The sanitizers' runtime wants to be the first library; here it is the second.
    const QString asan = env.value(u"ASAN_OPTIONS"_qs);
    env.insert(u"ASAN_OPTIONS"_qs,
        (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_qs);
    process.setProcessEnvironment(env);
    if (ok && step >= 0 && go >= 0)
        process.start(command.takeFirst(), command);
    if (!ok || step < 0 || go < 0 || !process.waitForStarted(timeoutMs))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    int seen = 0;
    bool killed = false;
    alignas(inotify_event) char buffer[64 * 1024];
    // Counts the changes seen so far; kills the child once they reach killAt.
    const auto count = [&] {
        for (ssize_t got; !killed && (got = ::read(notify, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got && !killed;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event)) + event->len;
                if (!(event->mask & kNames))
                    continue;
                // A folder the child makes is watched from now on.
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR)
                    && watched.contains(event->wd))
                    watch(watched[event->wd] + '/' + QByteArray(event->name));
                if (++seen >= killAt) {
                    process.kill();
                    killed = true;
                }
            }
        }
    };
    while (!killed && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        pollfd fds[] = { { notify, POLLIN, 0 }, { step, POLLIN, 0 } };
        if (::poll(fds, 2, 20) <= 0) {
            process.waitForFinished(0);
            continue;
        }
        count();
        char byte;
        if (!killed && (fds[1].revents & POLLIN) && ::read(step, &byte, 1) == 1) {
            // The call's own changes were queued before the child said it had made it.
            count();
            if (!killed && ::write(go, "g", 1) != 1)
                break;
        }
    }
    if (process.state() != QProcess::NotRunning && !killed)
        process.kill();
    process.waitForFinished(timeoutMs);
    return killed;
}

} // namespace qvil::test
