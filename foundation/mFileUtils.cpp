#include "foundation/mFileUtils.h"

#include "foundation/mLogger.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The pickers (BrowseForFolder, ShowOpenFileDialog) live in mFileUtils_pickers.cpp, over the
// forms layer; this file holds only what needs no window.

namespace mFileUtils {

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

int LastSeparator(const QString& path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

// The folder with exactly one "/" at its end; a trailing "\" counts as that separator.
QString WithSeparator(QString folder)
{
    if (!folder.isEmpty() && IsSeparator(folder.back()))
        folder.chop(1);
    return folder + u'/';
}

// An open descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

enum class LockKind { Shared, Exclusive };

// Linux has no sharing modes, so "held open by another program" is read from advisory locks:
// the file counts as held when a lock of another open file (another process, or another open
// of this one) conflicts with the lock asked for. Both lock families are checked, because
// flock() and fcntl() locks do not see each other on Linux.
bool HeldByOther(int fd, LockKind kind)
{
    struct flock query = {};
    query.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    if (::fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK)
        return true;
    // flock() can only be probed by taking the lock; it is released at once.
    const int mode = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(fd, mode) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

bool StatPath(const QString& path, struct stat* info)
{
    return !path.isEmpty() && ::stat(Native(path).constData(), info) == 0;
}

// "*.*" matches every name on Windows, also names without a dot.
QString WindowsMask(const QString& mask)
{
    return mask == u"*.*" ? QStringLiteral("*") : mask;
}

} // namespace

QString GetSystemDir()
{
    return platform::SpecialFolderPath(platform::SpecialFolder::System);
}

QString GetTempDir()
{
    const QString temp = platform::SpecialFolderPath(platform::SpecialFolder::Temp);
    return temp.isEmpty() ? QString() : temp + u'/';
}

QString GetTempFile(const QString& folder, const QString& prefix)
{
    const QString base = folder.isEmpty() ? GetTempDir() : folder;
    if (base.isEmpty())
        return {};
    QString head;
    for (const QChar c : prefix.left(3)) {
        // A separator in the prefix would put the file outside the folder.
        if (!IsSeparator(c))
            head += c;
    }
    const QString start = WithSeparator(base) + head;
    // Like the system's own temp names: a 16-bit hex number, counted up from a random start
    // until a name is free. O_EXCL makes taking the name and creating the file one step.
    const quint32 first = QRandomGenerator::global()->bounded(0x10000u);
    for (quint32 i = 0; i < 0x10000u; ++i) {
        const quint32 number = (first + i) & 0xFFFFu;
        const QString path = start + QString::number(number, 16).toUpper() + QStringLiteral(".TMP");
        const int fd
            = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

QString GetTempFolder(const QString& folder, const QString& prefix)
{
    const QString base = folder.isEmpty() ? GetTempDir() : folder;
    if (base.isEmpty())
        return {};
    QString head;
    for (const QChar c : prefix.left(3)) {
        // A separator in the prefix would put the folder outside the base.
        if (!IsSeparator(c))
            head += c;
    }
    // mkdtemp takes the name and makes the folder in one step: a name made as a file, deleted
    // and made again as a folder could be taken by another process in between.
    QByteArray name = Native(WithSeparator(base) + head + QStringLiteral("XXXXXX"));
    if (::mkdtemp(name.data()) == nullptr)
        return {};
    return QFile::decodeName(name);
}

QString GetShortPath(const QString& path)
{
    struct stat info;
    return StatPath(path, &info) ? path : QString();
}

bool IsFileInUse(const QString& path)
{
    if (path.isEmpty())
        return false;
    const Fd fd(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return false;
    return HeldByOther(fd.get(), LockKind::Exclusive);
}

void DeleteToRecycleBin(const QString& path)
{
    // The recycle bin is the freedesktop trash layout under the root's application data:
    // Trash/files holds the item, Trash/info a ".trashinfo" that records where it came from.
    const QFileInfo source(path);
    if (path.isEmpty() || !(source.exists() || source.isSymLink()))
        return;
    const QString appData = platform::SpecialFolderPath(platform::SpecialFolder::AppData);
    if (appData.isEmpty())
        return;
    const QString trash = appData + QStringLiteral("/Trash");
    if (!QDir().mkpath(trash + QStringLiteral("/files"))
        || !QDir().mkpath(trash + QStringLiteral("/info")))
        return;
    const QString absolute = source.absoluteFilePath();
    const QString name = source.fileName();
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(absolute, "/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1()
        + '\n';
    for (int n = 1; n < 10000; ++n) {
        const QString itemName = n == 1 ? name : name + u'.' + QString::number(n);
        const QString infoPath
            = trash + QStringLiteral("/info/") + itemName + QStringLiteral(".trashinfo");
        const QString target = trash + QStringLiteral("/files/") + itemName;
        // The info file is created exclusively first: it reserves the name in the trash.
        const int fd
            = ::open(Native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return;
        }
        const bool written = ::write(fd, info.constData(), info.size()) == info.size();
        ::close(fd);
        if (written && !QFileInfo::exists(target)) {
            if (::rename(Native(absolute).constData(), Native(target).constData()) == 0)
                return;
            // Another file system: a plain file is copied across, then removed.
            if (errno == EXDEV && source.isFile() && QFile::copy(absolute, target)) {
                if (QFile::remove(absolute))
                    return;
                QFile::remove(target);
            }
        }
        ::unlink(Native(infoPath).constData());
        if (!written || !QFileInfo::exists(target))
            return;
    }
}

bool IsFileEmpty(const QString& path)
{
    return GetFileSize(path) == 0;
}

std::int32_t GetFileSize(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const Fd fd(::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info;
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
        return 0;
    // Opened for reading with read sharing only: a writer holding the file locks it out.
    if (HeldByOther(fd.get(), LockKind::Shared))
        return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(info.st_size));
}

bool FileExists(const QString& path)
{
    struct stat info;
    return StatPath(path, &info) && !S_ISDIR(info.st_mode);
}

bool FilesExist(const QString& folder, const QString& mask)
{
    QString directory = folder;
    QString pattern = mask;
    // A mask may carry a folder part of its own.
    const int split = LastSeparator(pattern);
    if (split >= 0) {
        directory = WithSeparator(directory) + pattern.left(split);
        pattern = pattern.mid(split + 1);
    }
    if (pattern.isEmpty())
        return false;
    QDir dir(directory.isEmpty() ? QStringLiteral("/") : directory);
    // File names match without regard to case, as on Windows.
    const QStringList matches = dir.entryList(
        QStringList { WindowsMask(pattern) }, QDir::Files | QDir::Hidden | QDir::System);
    return !matches.isEmpty();
}

bool DirExists(const QString& path)
{
    struct stat info;
    return StatPath(path, &info) && S_ISDIR(info.st_mode);
}

bool MkDirRecursive(const QString& path)
{
    // Both separators split a path; folders are made with "/". Only absolute paths get their
    // missing parents; a relative path, or a network path ("\\server\share"), is made only
    // when its parent exists, as a path without a drive letter is on Windows.
    QString unified = path;
    unified.replace(u'\\', u'/');
    if (unified.isEmpty())
        return false;
    ::mkdir(Native(unified).constData(), 0777);
    if (DirExists(unified))
        return true;
    if (!unified.startsWith(u'/') || unified.startsWith(QStringLiteral("//")))
        return false;
    for (qsizetype at = unified.indexOf(u'/', 1); at >= 0; at = unified.indexOf(u'/', at + 1)) {
        const QString prefix = unified.left(at);
        if (prefix.endsWith(u'/'))
            continue; // "a//b": the empty name between the two separators
        ::mkdir(Native(prefix).constData(), 0777);
        if (!DirExists(prefix))
            return false;
    }
    if (!unified.endsWith(u'/')) {
        ::mkdir(Native(unified).constData(), 0777);
        if (!DirExists(unified))
            return false;
    }
    return true;
}

QString GetFileName(const QString& path)
{
    return path.mid(LastSeparator(path) + 1);
}

QString GetFileExt(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString GetFileBaseName(const QString& path)
{
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

bool GetFileLastModificationTime(const QString& path, QDateTime& dateTime)
{
    try {
        struct stat info;
        if (!StatPath(path, &info) || S_ISDIR(info.st_mode))
            return false;
        dateTime = QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec, Qt::LocalTime);
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromLocal8Bit(e.what()),
            QStringLiteral("mFileUtils.GetFileLastModificationTime"));
        return false;
    }
}

} // namespace mFileUtils
