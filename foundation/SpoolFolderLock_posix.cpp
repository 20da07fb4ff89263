#include "foundation/SpoolFolderLock.h"

#include "platform/core/WorldRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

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
    const int fd = OpenLockFile(path);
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
