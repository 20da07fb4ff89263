#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <map>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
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
    QStringList command = ChildCommand(name, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (ok)
        process.start(command.takeFirst(), command);
    if (!ok || !process.waitForStarted(timeoutMs)) {
        ::close(notify);
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    int seen = 0;
    bool killed = false;
    alignas(inotify_event) char buffer[64 * 1024];
    while (!killed && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        pollfd fd { notify, POLLIN, 0 };
        if (::poll(&fd, 1, 20) <= 0) {
            process.waitForFinished(0);
            continue;
        }
        const ssize_t got = ::read(notify, buffer, sizeof buffer);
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
    ::close(notify);
    if (process.state() != QProcess::NotRunning && !killed)
        process.kill();
    process.waitForFinished(timeoutMs);
    return killed;
}

} // namespace qvil::test
