#include "platform/core/FileLock.h"

#include "platform/process/Process.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// The lock files this process last found held by a stopped process, and by which: a program
// meets such a lock at each of its steps (a window, a named object), and looks again at once
// whether that holder is still stopped, rather than after a quarter of a second each time.
struct StoppedHolders {
    std::mutex mutex;
    std::map<QString, ProcessId> byPath;
};

StoppedHolders& LastStopped()
{
    static StoppedHolders holders;
    return holders;
}

ProcessId KnownStoppedHolder(const QString& path)
{
    auto& last = LastStopped();
    const std::lock_guard guard(last.mutex);
    const auto found = last.byPath.find(path);
    return found == last.byPath.end() ? 0 : found->second;
}

void NoteStoppedHolder(const QString& path, ProcessId pid)
{
    auto& last = LastStopped();
    const std::lock_guard guard(last.mutex);
    if (pid != 0)
        last.byPath[path] = pid;
    else
        last.byPath.erase(path);
}

} // namespace

FileLock::FileLock(const QString& path, Mode mode, Wait wait)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    const int operation
        = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | (wait == Wait::Block ? 0 : LOCK_NB);
    int rc;
    for (int look = 0;; ++look) {
        while ((rc = ::flock(m_fd, operation)) != 0 && errno == EINTR) { }
        if (rc == 0 || wait != Wait::WhileHolderRuns || errno != EWOULDBLOCK)
            break;
        // A holder's lock is short: looked at again soon, and for a stopped holder now and then
        // (at once where one was met before).
        const bool known = look == 0 && KnownStoppedHolder(path) != 0;
        if (known || look % 16 == 15) {
            m_stoppedHolder = process::StoppedLockHolder({ path });
            if (known || m_stoppedHolder != 0)
                NoteStoppedHolder(path, m_stoppedHolder);
            if (m_stoppedHolder != 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(look < 5 ? 1 << look : 20));
    }
    m_held = rc == 0;
}

QString FileLock::WhyNotHeld() const
{
    if (m_held)
        return {};
    if (m_fd < 0)
        return QStringLiteral("it cannot be opened");
    if (m_stoppedHolder != 0)
        return QStringLiteral("it is held by %1, which is stopped")
            .arg(process::ProcessLabel(m_stoppedHolder));
    return QStringLiteral("it is held by another process");
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace platform
