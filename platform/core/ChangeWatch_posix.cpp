#include "platform/core/ChangeWatch.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// Names that come, go or are renamed, and writes. Opening and closing are left out: a look at
// a table (a lock file opened and closed) would otherwise wake its own looker.
constexpr std::uint32_t kChanges
    = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB;
constexpr qint64 kUnwatchedLookMs = 100;

} // namespace

ChangeWatch::ChangeWatch()
    : m_notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
}

ChangeWatch::~ChangeWatch()
{
    if (m_notify >= 0)
        ::close(m_notify);
}

bool ChangeWatch::AddFolder(const QString& folder)
{
    return Add(folder, kChanges);
}

bool ChangeWatch::AddFolderWithCloses(const QString& folder)
{
    return Add(folder, kChanges | IN_CLOSE_WRITE);
}

bool ChangeWatch::AddFolderCloses(const QString& folder)
{
    return Add(folder, IN_CLOSE_WRITE);
}

bool ChangeWatch::AddFolderRemovals(const QString& folder)
{
    return Add(folder, IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF, Create::No);
}

bool ChangeWatch::Add(const QString& folder, std::uint32_t mask, Create create)
{
    const bool added = m_notify >= 0 && !folder.isEmpty()
        && (create == Create::No || QDir().mkpath(folder))
        && ::inotify_add_watch(m_notify, QFile::encodeName(folder).constData(), mask) >= 0;
    m_unwatched = m_unwatched || !added;
    return added;
}

void ChangeWatch::AddDescriptor(int fd)
{
    if (fd >= 0)
        m_descriptors.push_back(fd);
    else
        m_unwatched = true; // what it would tell is looked at now and then instead
}

void ChangeWatch::RemoveDescriptor(int fd)
{
    std::erase(m_descriptors, fd);
}

bool ChangeWatch::WaitForChange(int timeoutMs)
{
    std::vector<pollfd> fds;
    for (const int fd : m_descriptors)
        fds.push_back({ fd, POLLIN, 0 });
    if (m_notify >= 0)
        fds.push_back({ m_notify, POLLIN, 0 });
    qint64 step = timeoutMs;
    // Where the kernel cannot tell, a short wait stands for a change: the caller looks again.
    if (m_unwatched)
        step = step < 0 ? kUnwatchedLookMs : std::min<qint64>(step, kUnwatchedLookMs);
    const QDeadlineTimer deadline(step < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                           : QDeadlineTimer(std::chrono::milliseconds(step)));
    int ready;
    do {
        const qint64 left = deadline.isForever() ? -1 : deadline.remainingTime();
        ready = ::poll(fds.data(), nfds_t(fds.size()), int(left));
    } while (ready < 0 && errno == EINTR);
    if (ready > 0)
        Drain();
    return ready > 0 || m_unwatched;
}

void ChangeWatch::Drain()
{
    if (m_notify < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    while (::read(m_notify, buffer, sizeof buffer) > 0) { }
}

bool ChangeWatch::WaitUntil(const std::function<bool()>& done, int timeoutMs, const Pump& pump)
{
    const QDeadlineTimer deadline(timeoutMs < 0
            ? QDeadlineTimer(QDeadlineTimer::Forever)
            : QDeadlineTimer(std::chrono::milliseconds(timeoutMs)));
    // A descriptor that has turned ready stays ready (a process that ended): it wakes the wait
    // once, then is no longer looked at.
    std::vector<int> descriptors = m_descriptors;
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return done();
        std::vector<int> waited = descriptors;
        if (m_notify >= 0)
            waited.push_back(m_notify);
        qint64 step = deadline.isForever() ? -1 : deadline.remainingTime();
        // Where the kernel cannot tell (no inotify), a slow second look keeps the wait going.
        if (m_unwatched)
            step = step < 0 ? kUnwatchedLookMs : std::min<qint64>(step, kUnwatchedLookMs);
        std::vector<pollfd> fds;
        for (const int fd : waited)
            fds.push_back({ fd, POLLIN, 0 });
        if (pump) {
            pump(waited, int(step));
            step = 0; // only which descriptors are ready is asked below
        }
        int ready;
        do {
            ready = ::poll(fds.data(), nfds_t(fds.size()), int(step));
        } while (ready < 0 && errno == EINTR);
        for (const pollfd& fd : fds) {
            if (ready <= 0 || fd.revents == 0)
                continue;
            if (fd.fd == m_notify)
                Drain();
            else
                std::erase(descriptors, fd.fd);
        }
    }
}

} // namespace platform
