/*
 * Runs named test functions in child processes of the same executable, and can kill such a process
 * right after a chosen change to a folder's entries. A registered function is looked up when the
 * program is started again with the child flag, and its result becomes the exit code. For the
 * kill, a preloaded library reports over one fifo after a call and waits on a second for leave to
 * go on, while inotify counts the changes. The environment has to be prepared before the child
 * starts.
 */
#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvil::test {

namespace {

// Built on first use, so a registration during static initialisation finds the map ready whatever
// the order of the files.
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

// True means the arguments asked for a child and exitCode is set, to 127 for an unknown name;
// false leaves it untouched. With "prog --qvil-child Foo a b" argc is 5 and Foo receives a and b.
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

// Gives -1 when the child fails to start, crashes or is killed at the timeout, so a caller can't
// tell these apart.
int RunChild(const QString& name, const QStringList& args, int timeoutMs)
{
    QStringList command = ChildCommand(name, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // The list is taken by reference, so start sees it without the program name, whichever
    // argument is evaluated first.
    process.start(command.takeFirst(), command);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

struct NameChangeKill::Impl {
    int notify = -1;
    int step = -1;
    int go = -1;
    QTemporaryDir fifos;
    QByteArray fifo;
    // Watch descriptor to folder path: an event carries just the descriptor and the entry's name,
    // so the path of a new subfolder is rebuilt from here.
    std::map<int, QByteArray> watched;

    bool Watch(const QByteArray& folder)
    {
        constexpr std::uint32_t kNames = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        const int wd = ::inotify_add_watch(notify, folder.constData(), kNames | IN_ONLYDIR);
        if (wd >= 0)
            watched[wd] = folder;
        return wd >= 0;
    }
};

NameChangeKill::NameChangeKill(const QStringList& folders)
    : d(std::make_unique<Impl>())
{
    d->notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    bool ok = d->notify >= 0 && d->fifos.isValid();
    // After one failed watch the rest are skipped and the fifos stay unopened, which Prepare
    // reports as false.
    for (const QString& folder : folders)
        ok = ok && d->Watch(QFile::encodeName(folder));
    d->fifo = QFile::encodeName(d->fifos.path() + u"/fifo");
    const QByteArray stepFifo = d->fifo + ".step";
    const QByteArray goFifo = d->fifo + ".go";
    // Both ends are opened for reading and writing here, so neither side's open waits.
    if (ok && ::mkfifo(stepFifo.constData(), 0600) == 0
        && ::mkfifo(goFifo.constData(), 0600) == 0) {
        d->step = ::open(stepFifo.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        d->go = ::open(goFifo.constData(), O_RDWR | O_CLOEXEC);
    }
}

NameChangeKill::~NameChangeKill()
{
    for (const int fd : { d->notify, d->step, d->go })
        if (fd >= 0)
            ::close(fd);
}

bool NameChangeKill::Prepare(QProcessEnvironment& env, const QString& program) const
{
    if (d->notify < 0 || d->step < 0 || d->go < 0)
        return false;
    const QString preloaded = env.value(u"LD_PRELOAD"_qs);
    // Libraries already preloaded are kept behind this one, separated by a colon.
    env.insert(u"LD_PRELOAD"_qs,
        QStringLiteral(QVIL_NAME_CHANGE_STEP)
            + (preloaded.isEmpty() ? QString() : u':' + preloaded));
    env.insert(u"QVIL_NAME_CHANGE_STEP"_qs, QFile::decodeName(d->fifo));
    if (!program.isEmpty())
        env.insert(u"QVIL_NAME_CHANGE_STEP_PROGRAM"_qs, program);
    // The sanitizers' runtime wants to be the first library; here it is the second.
    const QString asan = env.value(u"ASAN_OPTIONS"_qs);
    env.insert(u"ASAN_OPTIONS"_qs,
        (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_qs);
    return true;
}

// True once the kill was sent; false when over says the run has ended, on timeout or on a failed
// write. over receives the last process that reported, or 0 before the first.
bool NameChangeKill::KillAt(int killAt, const std::function<bool(qint64 pid)>& over, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    int seen = 0;
    qint64 stepping = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    // Counts the changes seen so far; true once they reach killAt.
    const auto count = [&] {
        // One call can add several changes: a rename between watched folders counts two, so with
        // killAt 2 and one seen the count goes to 3 and still triggers.
        for (ssize_t got; seen < killAt && (got = ::read(d->notify, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Advances before the filter below, so a skipped event, such as the IN_IGNORED of
                // a deleted folder, can't stall the loop.
                at += ssize_t(sizeof(inotify_event)) + event->len;
                if (!(event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)))
                    continue;
                // A folder the process makes is watched from now on.
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && (event->mask & IN_ISDIR)
                    && d->watched.contains(event->wd))
                    d->Watch(d->watched[event->wd] + '/' + QByteArray(event->name));
                ++seen;
            }
        }
        return seen >= killAt;
    };
    while (!deadline.hasExpired()) {
        pollfd fds[] = { { d->step, POLLIN, 0 } };
        // This process holds the fifo's write end too, so a child's exit causes no hangup here;
        // over is asked after 20 ms of silence instead.
        if (::poll(fds, 1, 20) <= 0) {
            if (over(stepping))
                return false;
            continue;
        }
        std::int32_t pid = 0;
        if (::read(d->step, &pid, sizeof pid) != sizeof pid)
            continue;
        stepping = pid;
        // The call's own changes were queued before the process said it had made it; it
        // waits for the word to go on, so the kill lands right after this call.
        if (count())
            return ::kill(pid_t(pid), SIGKILL) == 0;
        if (::write(d->go, "g", 1) != 1)
            return false;
    }
    return false;
}

bool KillChildAtNameChange(const QString& name, const QStringList& args, const QStringList& folders,
    int killAt, int timeoutMs)
{
    NameChangeKill steps(folders);
    QStringList command = ChildCommand(name, args);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!steps.Prepare(env))
        return false;
    process.setProcessEnvironment(env);
    process.start(command.takeFirst(), command);
    if (!process.waitForStarted(timeoutMs))
        return false;
    const bool killed = steps.KillAt(
        killAt,
        [&process](qint64) {
            // Without an event loop, this zero wait is what lets QProcess notice the exit and
            // update its state.
            process.waitForFinished(0);
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    // After a timeout the child may still be waiting for its go byte and would not end by itself.
    if (process.state() != QProcess::NotRunning && !killed)
        process.kill();
    process.waitForFinished(timeoutMs);
    return killed;
}

} // namespace qvil::test
