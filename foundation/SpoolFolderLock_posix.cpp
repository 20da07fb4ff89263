#include "foundation/SpoolFolderLock.h"

#include "platform/core/ChangeWatch.h"
#include "platform/core/WorldRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// One lock file per spool folder in the run folder; the folder itself is emptied by the
// clean-up, so the lock cannot live there.
QString LockPath(const QString& spoolFolder)
{
    const QByteArray id
        = QCryptographicHash::hash(QDir::cleanPath(spoolFolder).toUtf8(), QCryptographicHash::Sha1)
              .toHex()
              .left(16);
    return platform::RootFolderPath(platform::RootFolder::Run) + u"/spool-"
        + QString::fromLatin1(id) + u".lock";
}

int OpenLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// A look opens read-only where it can: only holders' closes are to wake the waiters.
int OpenLockFileToLook(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 || errno != ENOENT ? fd : OpenLockFile(path);
}

// flock() locks belong to open file descriptions, so a second descriptor of this process
// would conflict with its own hold. The process's holds are counted per lock file and the
// clean-up upgrades that one descriptor.
struct Holds {
    std::mutex mutex;
    std::map<QString, std::pair<int, int>> byPath; // path -> (fd, count)
};

Holds& TheHolds()
{
    static Holds* holds = new Holds;
    return *holds;
}

} // namespace

SpoolFolderLock::SpoolFolderLock(const QString& spoolFolder)
{
    const QString path = LockPath(spoolFolder);
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.mutex);
    auto it = holds.byPath.find(path);
    if (it != holds.byPath.end()) {
        ++it->second.second;
        m_fd = it->second.first;
        return;
    }
    const int fd = OpenLockFile(path);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_SH) != 0) {
        ::close(fd);
        return;
    }
    holds.byPath[path] = { fd, 1 };
    m_fd = fd;
}

SpoolFolderLock::~SpoolFolderLock()
{
    if (m_fd < 0)
        return;
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.mutex);
    for (auto it = holds.byPath.begin(); it != holds.byPath.end(); ++it) {
        if (it->second.first == m_fd && --it->second.second == 0) {
            ::close(m_fd);
            holds.byPath.erase(it);
            break;
        }
    }
}

bool SpoolFolderLock::WhenUnused(const QString& spoolFolder, const std::function<void()>& clean)
{
    const QString path = LockPath(spoolFolder);
    Holds& holds = TheHolds();
    std::lock_guard lock(holds.mutex);
    const auto it = holds.byPath.find(path);
    if (it != holds.byPath.end()) {
        // Upgrade this process's own hold, and go back to shared afterwards. The kernel may drop
        // the shared hold for an instant while it tries; a clean-up elsewhere could only slip in
        // there if every other holder let go at that very moment.
        const int fd = it->second.first;
        const bool unused = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (unused)
            clean();
        ::flock(fd, LOCK_SH);
        return unused;
    }
    const int fd = OpenLockFileToLook(path);
    if (fd < 0) {
        // Without a run folder no process can hold the spool folder either.
        clean();
        return true;
    }
    const bool unused = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (unused)
        clean();
    ::close(fd);
    return unused;
}

bool SpoolFolderLock::Watch(platform::ChangeWatch& watch)
{
    // Holds and tickets are files of the run folder, open for writing while held.
    return watch.AddFolderWithCloses(platform::RootFolderPath(platform::RootFolder::Run));
}

namespace {

struct Ticket {
    int fd = -1;
    quint64 number = 0;
};

struct Tickets {
    std::mutex mutex;
    std::map<QString, Ticket> byFolder; // lock file stem -> this process's ticket
};

Tickets& TheTickets()
{
    static Tickets* tickets = new Tickets;
    return *tickets;
}

// "<run>/spool-<id>": the queue is "<stem>.queue", the tickets "<stem>.<number>.ticket".
QString TicketStem(const QString& spoolFolder)
{
    QString path = LockPath(spoolFolder);
    path.chop(int(sizeof ".lock") - 1);
    return path;
}

QString TicketPath(const QString& stem, quint64 number)
{
    return stem + u'.' + QString::number(number) + u".ticket";
}

// The numbers of the tickets on disk, live or left by a process that died.
std::vector<quint64> TicketNumbers(const QString& stem)
{
    const QFileInfo info(stem);
    const QString prefix = info.fileName() + u'.';
    std::vector<quint64> numbers;
    const QStringList names
        = QDir(info.path()).entryList({ prefix + u"*.ticket" }, QDir::Files | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        const quint64 number = QStringView(name)
                                   .mid(prefix.size())
                                   .chopped(int(sizeof ".ticket") - 1)
                                   .toULongLong(&ok);
        if (ok)
            numbers.push_back(number);
    }
    return numbers;
}

// A ticket is drawn under the queue's lock: the next number is one past both the queue's
// count and every ticket still on disk, so a damaged queue file cannot put a run ahead.
std::optional<Ticket> DrawTicket(const QString& stem)
{
    const int queue = OpenLockFile(stem + u".queue");
    if (queue < 0)
        return std::nullopt;
    const auto closeQueue = qScopeGuard([queue] { ::close(queue); });
    if (::flock(queue, LOCK_EX) != 0)
        return std::nullopt;
    char text[32] = {};
    const ssize_t got = ::pread(queue, text, sizeof text - 1, 0);
    quint64 next = got > 0 ? QByteArray(text, int(got)).trimmed().toULongLong() : 0;
    for (const quint64 number : TicketNumbers(stem))
        next = std::max(next, number);
    ++next;
    const int fd = ::open(QFile::encodeName(TicketPath(stem, next)).constData(),
        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::pwrite(fd, pid.constData(), pid.size(), 0) < 0) {
        ::close(fd);
        ::unlink(QFile::encodeName(TicketPath(stem, next)).constData());
        return std::nullopt;
    }
    const QByteArray count = QByteArray::number(next) + '\n';
    if (::ftruncate(queue, 0) != 0 || ::pwrite(queue, count.constData(), count.size(), 0) < 0) {
        // The tickets on disk still order the next draw.
    }
    return Ticket { fd, next };
}

// The process holding an earlier ticket, or 0 when that ticket was left by a process that
// ended (its file is removed then).
qint64 HolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::unlink(QFile::encodeName(path).constData());
        return 0;
    }
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const qint64 pid = got > 0 ? QByteArray(text, int(got)).trimmed().toLongLong() : 0;
    // A holder that has not written its id yet is still drawing: it counts as alive.
    return pid > 0 ? pid : -1;
}

// keepWaiting is asked at least this often.
constexpr int kKeepWaitingMs = 100;

// Waits until the ticket at path is given up, woken by its holder's letting go of it (the
// ticket's close, by its end too) and by its process's end where the kernel tells it.
bool WaitForTicket(const QString& path, qint64 pid, const std::function<bool(qint64)>& keepWaiting)
{
    platform::ChangeWatch watch;
    SpoolFolderLock::Watch(watch);
    int pidFd = pid > 0 ? int(::syscall(SYS_pidfd_open, pid_t(pid), 0)) : -1;
    const auto closePid = qScopeGuard([pidFd] {
        if (pidFd >= 0)
            ::close(pidFd);
    });
    watch.AddDescriptor(pidFd);
    for (;;) {
        if (HolderOf(path) == 0)
            return true;
        if (!keepWaiting(pid))
            return false;
        pollfd ended { pidFd, POLLIN, 0 };
        if (pidFd >= 0 && ::poll(&ended, 1, 0) > 0)
            watch.RemoveDescriptor(pidFd); // stays readable: it has told what it could
        watch.WaitForChange(kKeepWaitingMs);
    }
}

} // namespace

bool SpoolFolderTurn::Take(
    const QString& spoolFolder, const std::function<bool(qint64 aheadPid)>& keepWaiting)
{
    const QString stem = TicketStem(spoolFolder);
    quint64 mine = 0;
    {
        Tickets& tickets = TheTickets();
        std::lock_guard lock(tickets.mutex);
        auto it = tickets.byFolder.find(stem);
        if (it == tickets.byFolder.end()) {
            const std::optional<Ticket> drawn = DrawTicket(stem);
            if (!drawn) {
                // Without a ticket the run cannot queue: it goes ahead only when nobody has one.
                return std::ranges::all_of(TicketNumbers(stem),
                    [&](quint64 number) { return HolderOf(TicketPath(stem, number)) == 0; });
            }
            it = tickets.byFolder.emplace(stem, *drawn).first;
        }
        mine = it->second.number;
    }
    for (;;) {
        std::vector<quint64> ahead = TicketNumbers(stem);
        std::erase_if(ahead, [mine](quint64 number) { return number >= mine; });
        if (ahead.empty())
            return true;
        std::ranges::sort(ahead);
        for (const quint64 number : ahead) {
            const QString path = TicketPath(stem, number);
            const qint64 pid = HolderOf(path);
            if (pid != 0 && !WaitForTicket(path, pid, keepWaiting))
                return false;
        }
    }
}
