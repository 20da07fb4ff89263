// Programs start detached (a child started for the purpose starts them and ends at once), so
// nobody has to reap them and the tray keeps running after the program that started it ends;
// they get standard streams of their own, so no caller reading the starter's output waits for
// them. The
// end of a process that is not our child is watched through a pidfd. The starter hands the new
// process its exact command line and show state in two environment variables; the receiver trusts
// the command line only when it splits into the very arguments it got, so a variable inherited from
// a grandparent is never taken for its own.
#include "platform/process/Process.h"

#include "platform/core/Text.h"
#include "platform/core/ThreadState.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::process {

namespace {

constexpr char kCommandLineVariable[] = "QVIL_CMDLINE";
constexpr char kShowWindowVariable[] = "QVIL_SHOW_WINDOW";
// A process started to end with a run gets, as this descriptor, the read end of a pipe whose
// write end only the run holds: the run's end, however it comes, closes it.
constexpr char kLifelineVariable[] = "QVIL_RUN_LIFELINE";
constexpr int kLifelineChildFd = 3;
// Above the numbers a child's dup2 gives: a dup2 onto its own number keeps close-on-exec.
constexpr int kLifelineLowestFd = 10;

std::mutex g_lifelineMutex;
int g_lifelineRead = -1; // the run's pipe: inherited, or made here for this process's helpers
bool g_inheritedLifeline = false;
std::atomic<int> g_helperScopes { 0 };

// The read end a helper that ends with this process's run is given; -1 when none can be made.
int LifelineToHandOn()
{
    std::lock_guard lock(g_lifelineMutex);
    if (g_lifelineRead >= 0)
        return g_lifelineRead;
    int ends[2] = { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    g_lifelineRead = ::fcntl(ends[0], F_DUPFD_CLOEXEC, kLifelineLowestFd);
    ::close(ends[0]);
    if (g_lifelineRead < 0) {
        ::close(ends[1]);
        return -1;
    }
    // The write end stays open, unwritten, for the life of this process.
    return g_lifelineRead;
}

// A process started to end with a run watches its lifeline from its first moment: nothing is
// ever written into it, so it turns readable only when the run has ended.
struct LifelineWatch {
    LifelineWatch()
    {
        const char* text = ::getenv(kLifelineVariable);
        if (text == nullptr)
            return;
        const int fd = std::atoi(text);
        ::unsetenv(kLifelineVariable);
        struct stat info = {};
        if (fd != kLifelineChildFd || ::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
            return;
        const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, kLifelineLowestFd);
        ::close(fd);
        if (kept < 0)
            return;
        g_lifelineRead = kept;
        g_inheritedLifeline = true;
        std::thread([kept] {
            pollfd end = { kept, POLLIN, 0 };
            while (::poll(&end, 1, -1) < 0 && errno == EINTR) { }
            ::kill(::getpid(), SIGKILL);
        }).detach();
    }
};
const LifelineWatch g_lifelineWatch;

bool IsRunnable(const QFileInfo& info)
{
    return info.isFile() && info.isExecutable();
}

QStringList OwnArguments()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    QStringList arguments;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        for (const QByteArray& part : bytes.split('\0'))
            arguments << QString::fromUtf8(part);
        if (!arguments.isEmpty() && bytes.endsWith('\0'))
            arguments.removeLast();
    }
    if (arguments.isEmpty() && QCoreApplication::instance())
        arguments = QCoreApplication::arguments();
    return arguments;
}

} // namespace

QString ResolveProgram(const QString& name)
{
    if (name.isEmpty())
        return {};
    const qsizetype slash = name.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? name.left(slash) : InstallDir();
    QString base = slash >= 0 ? name.mid(slash + 1) : name;
    if (base.endsWith(u".exe", Qt::CaseInsensitive))
        base.chop(4);
    if (base.isEmpty())
        return {};
    const QFileInfo exact(folder + u'/' + base);
    if (IsRunnable(exact))
        return exact.absoluteFilePath();
    // Windows finds "watchpost.exe" when the file is "Watchpost.exe".
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Executable);
    for (const QString& entry : entries) {
        if (EqualsNoCase(entry, base))
            return QFileInfo(folder + u'/' + entry).absoluteFilePath();
    }
    if (slash >= 0)
        return IsRunnable(QFileInfo(name)) ? QFileInfo(name).absoluteFilePath() : QString();
    return QStandardPaths::findExecutable(base);
}

namespace {

struct DetachedSpawn {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const posix_spawn_file_actions_t* actions = nullptr;
    pid_t pid = 0;
    int error = 0;
};

// Runs in the go-between child, which shares the starter's memory: the program gets its own
// session and SIGPIPE ignored, as a detached start has always given it. Not instrumented: the
// sanitizer's marks on this borrowed stack would outlive it in the starter's memory.
__attribute__((no_sanitize_address)) int SpawnFromGoBetween(void* data)
{
    auto* spawn = static_cast<DetachedSpawn*>(data);
    ::setsid();
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    spawn->error = ::posix_spawn(
        &spawn->pid, spawn->program, spawn->actions, nullptr, spawn->argv, spawn->envp);
    ::_exit(0);
}

// Starts the program as a grandchild. The go-between shares the starter's memory and the
// starter waits for its end: a fork would copy the page tables of a process that has loaded
// Qt's GUI and mark every page copy-on-write, tens of milliseconds per start.
bool SpawnDetached(DetachedSpawn& spawn, const char* workingFolder, int lifeline)
{
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // A program started here runs on after its starter: holding the starter's output would
    // keep a caller that reads it (a pipe, a command substitution) waiting until it ends. It
    // gets the null device for its standard streams and none of the starter's other
    // descriptors.
    bool ok = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0
        && ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0
        && ::posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0
        && (lifeline < 0
            || ::posix_spawn_file_actions_adddup2(&actions, lifeline, kLifelineChildFd) == 0)
        && ::posix_spawn_file_actions_addclosefrom_np(
               &actions, lifeline < 0 ? kLifelineChildFd : kLifelineChildFd + 1)
            == 0
        && (!workingFolder || ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder) == 0);
    constexpr std::size_t kStackSize = 256 * 1024;
    void* stack = ok ? ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0)
                     : MAP_FAILED;
    ok = stack != MAP_FAILED;
    if (ok) {
        spawn.actions = &actions;
        const pid_t goBetween = ::clone(SpawnFromGoBetween, static_cast<char*>(stack) + kStackSize,
            CLONE_VM | CLONE_VFORK | SIGCHLD, &spawn);
        ok = goBetween > 0;
        while (ok && ::waitpid(goBetween, nullptr, 0) < 0 && errno == EINTR) { }
        ok = ok && spawn.error == 0 && spawn.pid > 0;
        ::munmap(stack, kStackSize);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    return ok;
}

// The path a program name stands for before it is looked for: a bare name is the install
// folder's, and "X.exe" is "X".
QString NamedProgramPath(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(u'/');
    QString base = slash >= 0 ? name.mid(slash + 1) : name;
    if (base.endsWith(u".exe", Qt::CaseInsensitive))
        base.chop(4);
    return (slash >= 0 ? name.left(slash) : InstallDir()) + u'/' + base;
}

struct LastStart {
    StartFailure failure;
};

// Notes why this thread's start failed and returns its code.
std::int32_t StartFailed(const QString& program, const QString& reason, std::int32_t code)
{
    ThreadState<LastStart>().failure = { program, reason };
    return code;
}

QString SystemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::int32_t Start(const QString& programName, const QStringList& arguments, const QString& tail,
    const StartOptions& options, ProcessId* pid)
{
    if (pid)
        *pid = 0;
    ThreadState<LastStart>().failure = {};
    const QString program = ResolveProgram(programName);
    if (program.isEmpty())
        return StartFailed(NamedProgramPath(programName), SystemWords(ENOENT), kErrorFileNotFound);
    if (!options.workingFolder.isEmpty() && !QFileInfo(options.workingFolder).isDir())
        return StartFailed(program,
            u"its working folder "_qs + options.workingFolder + u": "_qs + SystemWords(ENOENT),
            kErrorDirectory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1StringView(kCommandLineVariable), tail);
    if (options.applyShowWindow)
        environment.insert(
            QLatin1StringView(kShowWindowVariable), QString::number(options.showWindow));
    else
        environment.remove(QLatin1StringView(kShowWindowVariable));
    int lifeline = -1;
    if (options.endWithRun.value_or(g_helperScopes.load() > 0)) {
        lifeline = LifelineToHandOn();
        if (lifeline < 0)
            return StartFailed(program, SystemWords(errno), kErrorAccessDenied);
        environment.insert(QLatin1StringView(kLifelineVariable), QString::number(kLifelineChildFd));
    } else {
        environment.remove(QLatin1StringView(kLifelineVariable));
    }
    for (const QString& entry : options.environment) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    std::vector<QByteArray> bytes;
    bytes.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        bytes.push_back(argument.toLocal8Bit());
    const std::size_t argumentCount = bytes.size();
    for (const QString& entry : environment.toStringList())
        bytes.push_back(entry.toLocal8Bit());
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        (i < argumentCount ? argv : envp).push_back(bytes[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    DetachedSpawn spawn;
    spawn.program = bytes[0].constData();
    spawn.argv = argv.data();
    spawn.envp = envp.data();
    const QByteArray folder = QFile::encodeName(options.workingFolder);
    if (!SpawnDetached(
            spawn, options.workingFolder.isEmpty() ? nullptr : folder.constData(), lifeline)) {
        const int error = spawn.error != 0 ? spawn.error : errno;
        return StartFailed(program, SystemWords(error != 0 ? error : EACCES), kErrorAccessDenied);
    }
    if (pid)
        *pid = ProcessId(spawn.pid);
    return kErrorSuccess;
}

} // namespace

std::int32_t StartCommandLine(
    const QString& commandLine, const StartOptions& options, ProcessId* pid)
{
    QStringList arguments = SplitCommandLine(commandLine);
    if (arguments.isEmpty()) {
        if (pid)
            *pid = 0;
        return StartFailed(QString(), SystemWords(ENOENT), kErrorFileNotFound);
    }
    const QString program = arguments.takeFirst();
    return Start(program, arguments, CommandLineAfterProgram(commandLine), options, pid);
}

std::int32_t StartProcess(const QString& program, const QStringList& arguments,
    const StartOptions& options, ProcessId* pid)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << QuoteArgument(argument);
    return Start(program, arguments, quoted.join(u' '), options, pid);
}

StartFailure LastStartFailure()
{
    return ThreadState<LastStart>().failure;
}

HelpersEndWithRun::HelpersEndWithRun()
{
    ++g_helperScopes;
}

HelpersEndWithRun::~HelpersEndWithRun()
{
    --g_helperScopes;
}

bool EndsWithRun()
{
    std::lock_guard lock(g_lifelineMutex);
    return g_inheritedLifeline;
}

QString CommandLineTail()
{
    QStringList arguments = OwnArguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (qEnvironmentVariableIsSet(kCommandLineVariable)) {
        const QString tail = qEnvironmentVariable(kCommandLineVariable);
        QStringList split = SplitCommandLine(QStringLiteral("x ") + tail);
        split.removeFirst();
        if (split == arguments)
            return tail;
    }
    return arguments.join(u' ');
}

std::pair<QString, QString> CommandLineVariable(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << QuoteArgument(argument);
    return { QString::fromLatin1(kCommandLineVariable), quoted.join(u' ') };
}

int StartupShowWindow()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(kShowWindowVariable, &ok);
    return ok ? value : -1;
}

QString SessionFolder()
{
    if (!qEnvironmentVariableIsEmpty("QVIL_ROOT"))
        return WorldRoot();
    return QDir::homePath();
}

void WorkInSessionFolder()
{
    const QString folder = SessionFolder();
    if (::chdir(QFile::encodeName(folder).constData()) == 0)
        return;
    const int error = errno;
    // "/" keeps no disk busy and is not the install folder.
    [[maybe_unused]] const int root = ::chdir("/");
    log::Write(log::Kind::Warning, error, u"platform::process::WorkInSessionFolder"_qs,
        u"cannot work in "_qs + folder + u", the program works in /: "_qs
            + QString::fromLocal8Bit(std::strerror(error)));
}

// --- waiting ---

ProcessWatch::ProcessWatch(ProcessId pid)
    : m_pid(pid)
{
    if (pid == 0)
        return;
    m_fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    m_endedBeforeWatch = m_fd < 0 && errno == ESRCH;
}

ProcessWatch::~ProcessWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

WaitResult ProcessWatch::Wait(int timeoutMs)
{
    if (m_pid == 0)
        return kWaitFailed;
    if (m_fd < 0) {
        // No pidfd: the process had already ended (ESRCH), or the kernel is too old; then
        // look for it in short steps.
        if (m_endedBeforeWatch || ::kill(pid_t(m_pid), 0) != 0)
            return kWaitObject0;
        QElapsedTimer timer;
        timer.start();
        while (::kill(pid_t(m_pid), 0) == 0) {
            if (timeoutMs >= 0 && timer.elapsed() >= timeoutMs)
                return kWaitTimeout;
            ::usleep(1000);
        }
        return kWaitObject0;
    }
    pollfd fd { m_fd, POLLIN, 0 };
    int result;
    do {
        result = ::poll(&fd, 1, timeoutMs < 0 ? -1 : timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return kWaitFailed;
    return result == 0 ? kWaitTimeout : kWaitObject0;
}

WaitResult ProcessWatch::WaitInSlices(int sliceMs, PumpEvents pump, int timeoutMs)
{
    const int slice = std::max(sliceMs, 1);
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int step = slice;
        if (timeoutMs >= 0)
            step = int(std::min<qint64>(slice, std::max<qint64>(0, timeoutMs - timer.elapsed())));
        const WaitResult result = Wait(step);
        if (result != kWaitTimeout)
            return result;
        if (timeoutMs >= 0 && timer.elapsed() >= timeoutMs)
            return kWaitTimeout;
        if (pump == PumpEvents::Yes && QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// --- listing ---

namespace {

// The process's program: its file where it can be read, else (another user's process shows no
// program file) the name it shows. False for one that ended.
bool ReadProgram(ProcessId pid, ProcessEntry* entry)
{
    entry->pid = pid;
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (target.endsWith(u" (deleted)"))
        target.chop(10);
    if (!target.isEmpty()) {
        entry->path = target;
        entry->name = QFileInfo(target).fileName();
        return true;
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return false;
    entry->name = QString::fromUtf8(comm.readAll()).trimmed();
    return true;
}

} // namespace

std::vector<ProcessEntry> ListProcesses()
{
    std::vector<ProcessEntry> processes;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& name : names) {
        bool ok = false;
        const ProcessId pid = name.toUInt(&ok);
        ProcessEntry entry;
        if (ok && pid != 0 && ReadProgram(pid, &entry))
            processes.push_back(std::move(entry));
    }
    return processes;
}

namespace {

// The state letter of /proc/<pid>/stat ("R", "S", "T", "Z" ...); 0 when it cannot be read.
char ProcessState(ProcessId pid)
{
    // "<pid> (<name>) <state> ...": the name may hold blanks and brackets, the state follows
    // the last ")".
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.read(4096);
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && end + 2 < text.size() ? text.at(end + 2) : 'R';
}

} // namespace

bool ProcessRuns(ProcessId pid)
{
    if (pid == 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    const char state = ProcessState(pid);
    if (state == 0)
        return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
    return state != 'Z' && state != 'X';
}

bool ProcessStopped(ProcessId pid)
{
    // "T" stopped by a signal, "t" held by a tracer.
    const char state = pid == 0 ? 0 : ProcessState(pid);
    return state == 'T' || state == 't';
}

std::vector<ProcessId> LockHolders(const QStringList& files)
{
    // The kernel lists every lock in /proc/locks: "<n>: POSIX ADVISORY WRITE <pid>
    // <major>:<minor>:<inode> <start> <end>", major and minor in hex; a waiter's line has "->"
    // after the number. Open file description locks name no process (-1).
    struct FileId {
        unsigned int major;
        unsigned int minor;
        qulonglong inode;
    };
    std::vector<FileId> ids;
    for (const QString& file : files) {
        struct stat info { };
        if (::stat(QFile::encodeName(file).constData(), &info) == 0)
            ids.push_back({ ::major(info.st_dev), ::minor(info.st_dev), qulonglong(info.st_ino) });
    }
    std::vector<ProcessId> holders;
    if (ids.empty())
        return holders;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return holders;
    const auto own = ProcessId(::getpid());
    // Read whole: a file of /proc tells no size, so its end is known only by reading.
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) == "->" || fields.at(3) != "WRITE")
            continue;
        const QList<QByteArray> where = fields.at(5).split(':');
        if (where.size() != 3)
            continue;
        bool ok[4] = {};
        const qlonglong pid = fields.at(4).toLongLong(&ok[0]);
        const FileId id { where.at(0).toUInt(&ok[1], 16), where.at(1).toUInt(&ok[2], 16),
            where.at(2).toULongLong(&ok[3]) };
        if (!(ok[0] && ok[1] && ok[2] && ok[3]) || pid <= 0 || ProcessId(pid) == own)
            continue;
        const bool ours = std::any_of(ids.begin(), ids.end(), [&](const FileId& f) {
            return f.major == id.major && f.minor == id.minor && f.inode == id.inode;
        });
        if (ours && std::find(holders.begin(), holders.end(), ProcessId(pid)) == holders.end())
            holders.push_back(ProcessId(pid));
    }
    return holders;
}

ProcessId StoppedLockHolder(const QStringList& files)
{
    for (const ProcessId pid : LockHolders(files))
        if (ProcessStopped(pid))
            return pid;
    return 0;
}

QString ProcessName(ProcessId pid)
{
    ProcessEntry entry;
    return ReadProgram(pid, &entry) ? entry.name : QString();
}

QString ProcessLabel(ProcessId pid)
{
    const QString name = ProcessName(pid);
    return name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                          : QStringLiteral("process %1 (%2)").arg(pid).arg(name);
}

std::optional<QHash<QByteArray, QByteArray>> ProcessEnvironment(ProcessId pid)
{
    // A process in the middle of its exec shows an empty environment for a moment: such a
    // read is taken again (a bounded number of times) rather than read as no environment.
    QByteArray bytes;
    for (int attempt = 0; attempt < 50 && bytes.isEmpty(); ++attempt) {
        if (attempt > 0)
            ::usleep(1000);
        QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        bytes = file.readAll();
    }
    QHash<QByteArray, QByteArray> environment;
    for (const QByteArray& entry : bytes.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            environment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return environment;
}

QString ProcessWorldRoot(ProcessId pid)
{
    // The kernel keeps a process's environment as it was at its start; our own may have changed.
    if (pid == static_cast<ProcessId>(::getpid()))
        return QDir::cleanPath(platform::WorldRoot());
    const std::optional<QHash<QByteArray, QByteArray>> read = ProcessEnvironment(pid);
    if (!read)
        return {};
    const QHash<QByteArray, QByteArray>& environment = *read;
    // The same rule as WorldRoot(), applied to the other process's environment.
    QString root = QString::fromLocal8Bit(environment.value("QVIL_ROOT"));
    if (root.isEmpty()) {
        QString data = QString::fromLocal8Bit(environment.value("XDG_DATA_HOME"));
        if (data.isEmpty())
            data = QString::fromLocal8Bit(environment.value("HOME")) + u"/.local/share";
        root = data + u"/qviloffice";
    }
    return QDir::cleanPath(root);
}

std::vector<ProcessId> FindProcessesByName(const QString& programName)
{
    QString wanted = programName;
    if (wanted.endsWith(u".exe", Qt::CaseInsensitive))
        wanted.chop(4);
    std::vector<ProcessId> found;
    for (const ProcessEntry& entry : ListProcesses()) {
        if (EqualsNoCase(entry.name, wanted))
            found.push_back(entry.pid);
    }
    return found;
}

namespace {

enum class LeaseAnswer { Free, Held, Unknown };

// The kernel grants a write lease only on a file that no other descriptor or mapping of any
// process holds: one open and two calls on the file itself, however much else runs.
LeaseAnswer AskByLease(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) // a lease of someone else's refuses the open
        return errno == EWOULDBLOCK ? LeaseAnswer::Held : LeaseAnswer::Unknown;
    LeaseAnswer answer = LeaseAnswer::Unknown;
    // An open in the moment the lease stands breaks it, and the kernel tells the holder with a
    // signal: SIGIO would end this program, SIGURG is ignored unless someone handles it.
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            answer = LeaseAnswer::Free;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            answer = LeaseAnswer::Held;
        }
    }
    ::close(fd);
    return answer;
}

} // namespace

bool IsFileOpenByAnyProcess(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat target { };
    if (::stat(name.constData(), &target) != 0)
        return false;
    if (S_ISREG(target.st_mode)) {
        if (const LeaseAnswer answer = AskByLease(name); answer != LeaseAnswer::Unknown)
            return answer == LeaseAnswer::Held;
    }
    // No lease to be had (a file of another owner, a file system without leases): the
    // descriptors of every process of the user are looked through instead.
    DIR* procs = ::opendir("/proc");
    if (!procs)
        return false;
    const uid_t me = ::getuid();
    bool open = false;
    while (!open) {
        const dirent* entry = ::readdir(procs);
        if (!entry)
            break;
        const QByteArray pid(entry->d_name);
        if (pid.isEmpty() || pid[0] < '0' || pid[0] > '9')
            continue;
        // Only this user's processes: another user's viewer does not keep our copy.
        struct stat owner { };
        const QByteArray base = "/proc/" + pid;
        if (::stat(base.constData(), &owner) != 0 || owner.st_uid != me)
            continue;
        const QByteArray fdFolder = base + "/fd/";
        DIR* fds = ::opendir(fdFolder.constData());
        if (!fds)
            continue;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            // stat follows the descriptor's link to the open file itself.
            struct stat held { };
            const QByteArray link = fdFolder + fd->d_name;
            if (::stat(link.constData(), &held) == 0 && held.st_dev == target.st_dev
                && held.st_ino == target.st_ino) {
                open = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(procs);
    return open;
}

} // namespace platform::process
