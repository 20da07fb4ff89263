#include "platform/core/WorkFolder.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kRandomCharacters = 6; // mkdtemp's "XXXXXX"
constexpr int kMakeAttempts = 100;

int OpenFolder(const QByteArray& path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The folder still bears the name it was opened by: a folder removed or replaced meanwhile is
// not the one the descriptor holds.
bool StillNamed(int fd, const QByteArray& path)
{
    struct stat held { };
    struct stat named { };
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool IsWorkFolderName(const QString& name, const QString& prefix)
{
    if (name.size() != prefix.size() + kRandomCharacters || !name.startsWith(prefix))
        return false;
    for (const QChar c : QStringView(name).mid(prefix.size())) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}

bool IsPlainPrefix(const QString& prefix)
{
    return !prefix.isEmpty() && !prefix.contains(u'/') && prefix != u"." && prefix != u"..";
}

} // namespace

WorkFolder::WorkFolder(const QString& parent, const QString& prefix)
{
    if (!IsPlainPrefix(prefix) || parent.isEmpty()) {
        m_error = QStringLiteral("no folder for the prefix \"%1\" in \"%2\"").arg(prefix, parent);
        return;
    }
    QDir().mkpath(parent);
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
        QByteArray name = QFile::encodeName(
            QDir::cleanPath(parent) + u'/' + prefix + QString(kRandomCharacters, u'X'));
        if (::mkdtemp(name.data()) == nullptr) {
            m_error = QStringLiteral("cannot make a folder in %1: %2")
                          .arg(parent, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const int fd = OpenFolder(name);
        if (fd < 0)
            continue; // a clean-up took it before it was held: the next name
        int rc;
        while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
        // A clean-up holds it to remove it. A file system without locks leaves it unheld, and
        // a clean-up there cannot take it either.
        if ((rc != 0 && errno == EWOULDBLOCK) || !StillNamed(fd, name)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_path = QFile::decodeName(name);
        return;
    }
    m_error = QStringLiteral("cannot hold a folder in %1").arg(parent);
}

WorkFolder::~WorkFolder()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so no clean-up reaches into it meanwhile.
    QDir(m_path).removeRecursively();
    ::close(m_fd);
}

QStringList RemoveLeftWorkFolders(const QString& parent, const QString& prefix,
    const std::function<bool(const QString& name)>& ours)
{
    QStringList removed;
    if (!IsPlainPrefix(prefix) || parent.isEmpty())
        return removed;
    const QStringList names = QDir(parent).entryList(
        { prefix + u'*' }, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!IsWorkFolderName(name, prefix))
            continue;
        const QString path = QDir::cleanPath(parent) + u'/' + name;
        const QByteArray native = QFile::encodeName(path);
        const int fd = OpenFolder(native);
        if (fd < 0)
            continue;
        struct stat own { };
        // Held by a live process, another user's, or not the folder listed a moment ago.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &own) != 0
            || own.st_uid != ::getuid() || !StillNamed(fd, native)) {
            ::close(fd);
            continue;
        }
        // The listing reads through its own descriptor; the lock stays on fd.
        if (DIR* entries = ::fdopendir(::dup(fd))) {
            while (const dirent* entry = ::readdir(entries)) {
                const QString file = QFile::decodeName(entry->d_name);
                if (file == u"." || file == u".." || !ours(file))
                    continue;
                struct stat info { };
                if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                    && !S_ISDIR(info.st_mode))
                    ::unlinkat(fd, entry->d_name, 0);
            }
            ::closedir(entries);
        }
        // Only an empty folder goes: one that holds anything not ours stays as it is.
        if (StillNamed(fd, native) && ::rmdir(native.constData()) == 0)
            removed << path;
        ::close(fd);
    }
    return removed;
}

} // namespace platform
