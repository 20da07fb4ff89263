#include "platform/core/FileLock.h"

#include "platform/process/Process.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// The lock files this process last found held by a stopped process: a program meets such a
// lock at each of its steps (a window, a named object), and looks again at once whether its
// holder is still stopped, rather than after a quarter of a second each time.
std::mutex g_stoppedMutex;
std::set<QString> g_stoppedPaths;

bool WasHeldByAStoppedHolder(const QString& path)
{
    const std::lock_guard guard(g_stoppedMutex);
    return g_stoppedPaths.contains(path);
}

void NoteStoppedHolder(const QString& path, bool stopped)
{
    const std::lock_guard guard(g_stoppedMutex);
    if (stopped)
        g_stoppedPaths.insert(path);
    else
        g_stoppedPaths.erase(path);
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
        if ((look == 0 && WasHeldByAStoppedHolder(path)) || look % 16 == 15) {
            m_stoppedHolder = process::StoppedLockHolder({ path });
            NoteStoppedHolder(path, m_stoppedHolder != 0);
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
