#include "platform/core/WorldRoot.h"

#include "platform/core/FileLock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kUserMaskVariable[] = "QVIL_USER_UMASK";

QString FromEnv(const char* name)
{
    return qEnvironmentVariable(name);
}

QString StripTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The running program's path, also before a QCoreApplication exists.
QString ProgramPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return QString::fromLocal8Bit(buffer, length);
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

enum class Tighten { No, Yes };

// An existing folder that only this user may enter. A link is refused, not followed, so nobody
// can point us at a folder of theirs; the checks run on the opened folder, so it cannot be
// swapped in between.
std::expected<void, QString> CheckPrivateFolder(const QString& path, Tighten tighten)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP)
            return std::unexpected(path + u" is not a folder");
        return std::unexpected(u"cannot open the folder " + path + u": " + ErrnoText());
    }
    struct stat info { };
    QString error;
    if (::fstat(fd, &info) != 0)
        error = u"cannot read the folder " + path + u": " + ErrnoText();
    else if (info.st_uid != ::geteuid())
        error = path + u" belongs to another user";
    else if ((info.st_mode & 077) != 0) {
        if (tighten == Tighten::No)
            error = path + u" is open to other users";
        else if (::fchmod(fd, info.st_mode & 0700) != 0)
            error = u"cannot make the folder " + path + u" private: " + ErrnoText();
    }
    ::close(fd);
    if (!error.isEmpty())
        return std::unexpected(error);
    return {};
}

// Creates a folder 0700 when missing (its parent must exist), then checks it as above.
std::expected<void, QString> MakePrivateFolder(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(u"cannot create the folder " + path + u": " + ErrnoText());
    return CheckPrivateFolder(path, Tighten::Yes);
}

// A socket path must fit sockaddr_un's sun_path with its NUL: the folder leaves room for a
// separator and a name of kMaxSocketNameLength.
constexpr qsizetype kMaxSocketFolderBytes
    = qsizetype(sizeof(sockaddr_un::sun_path)) - 1 - 1 - kMaxSocketNameLength;

// The desktop's documents folder: XDG_DOCUMENTS_DIR of the user's "user-dirs.dirs" (what
// xdg-user-dir reads), else ~/Documents.
QString DesktopDocumentsFolder()
{
    const QString home = QDir::homePath();
    QString config = FromEnv("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = home + u"/.config";
    QFile dirs(config + u"/user-dirs.dirs");
    QString folder;
    if (dirs.open(QIODevice::ReadOnly)) {
        // Lines such as XDG_DOCUMENTS_DIR="$HOME/Documents"; the last one counts.
        for (const QByteArray& raw : dirs.read(64 * 1024).split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (!line.startsWith(u"XDG_DOCUMENTS_DIR="))
                continue;
            QString value = line.mid(qsizetype(sizeof "XDG_DOCUMENTS_DIR=") - 1);
            if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
                continue;
            value = value.mid(1, value.size() - 2);
            if (value.startsWith(u"$HOME"))
                value = home + value.mid(5);
            if (QDir::isAbsolutePath(value))
                folder = value;
        }
    }
    if (folder.isEmpty())
        folder = home + u"/Documents";
    return StripTrailingSlash(QDir::cleanPath(folder));
}

// Where the socket folders go when the session has no runtime folder to trust. Not the
// temporary folder's $TMPDIR: that may be long.
QString FallbackSocketBase()
{
    return QStringLiteral("/tmp/qvil-%1").arg(::geteuid());
}

// Writes a small file whole or not at all, readable by this user alone.
void WriteRecord(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + '.' + QByteArray::number(::getpid());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0)
        ::unlink(temporary.constData());
}

// The socket folder recorded for the root: its path; an empty error when there is none to use
// (no record, a record that is not this root's, or a folder that is gone with its session),
// so one is chosen again; the reason when the recorded folder is there but cannot be trusted.
std::expected<QString, QString> RecordedSocketFolder(const QString& record, const QString& name)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QString());
    const QString folder = QFile::decodeName(file.read(4096).trimmed());
    const qsizetype slash = folder.lastIndexOf(u'/');
    // Only a place this root could have chosen: its own name, short enough, below a folder.
    if (slash <= 0 || !QDir::isAbsolutePath(folder) || folder.mid(slash + 1) != name
        || QDir::cleanPath(folder) != folder
        || QFile::encodeName(folder).size() > kMaxSocketFolderBytes)
        return std::unexpected(QString());
    struct stat info { };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 && errno == ENOENT)
        return std::unexpected(QString());
    const QString base = folder.left(slash);
    if (auto checked
        = CheckPrivateFolder(base, base == FallbackSocketBase() ? Tighten::Yes : Tighten::No);
        !checked)
        return std::unexpected(checked.error());
    if (auto checked = CheckPrivateFolder(folder, Tighten::Yes); !checked)
        return std::unexpected(checked.error());
    return folder;
}

} // namespace

std::expected<void, QString> InitWorldRoot()
{
    const mode_t userMask = ::umask(077);
    // Only the first program of a session sees the user's mask; the ones it starts see 077.
    if (!qEnvironmentVariableIsSet(kUserMaskVariable))
        qputenv(kUserMaskVariable, QByteArray::number(userMask & 0777, 8));
    const QString root = WorldRoot();
    if (const qsizetype bytes = QFile::encodeName(root).size(); bytes > kMaxWorldRootBytes)
        return std::unexpected(QStringLiteral("the world root's path is %1 bytes long, longer "
                                              "than the %2 the suite supports: %3")
                                   .arg(bytes)
                                   .arg(kMaxWorldRootBytes)
                                   .arg(root));
    if (!QDir().mkpath(root))
        return std::unexpected(u"cannot create the world root " + root);
    // The root may be a link the user made on purpose; the folder it leads to is made private.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(u"cannot open the world root " + root + u": " + ErrnoText());
    struct stat info { };
    QString error;
    if (::fstat(fd, &info) != 0)
        error = u"cannot read the world root " + root + u": " + ErrnoText();
    else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0)
        error = u"cannot make the world root " + root + u" private: " + ErrnoText();
    ::close(fd);
    if (!error.isEmpty())
        return std::unexpected(error);
    return {};
}

unsigned UserFileMask()
{
    bool ok = false;
    const unsigned mask = qEnvironmentVariable(kUserMaskVariable).toUInt(&ok, 8);
    return ok && mask <= 0777 ? mask : 022;
}

bool FollowUserFileMask(const QString& path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(WorldRoot()).canonicalFilePath();
    if (file.isEmpty() || (!root.isEmpty() && file.startsWith(root + u'/')))
        return true;
    struct stat info { };
    const QByteArray name = QFile::encodeName(file);
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    const mode_t mode = 0666 & ~mode_t(UserFileMask());
    return (info.st_mode & 0777) == mode || ::chmod(name.constData(), mode) == 0;
}

bool InitWorldRootForProgram()
{
    const auto root = InitWorldRoot();
    if (!root)
        std::fprintf(
            stderr, "%s: %s\n", qUtf8Printable(ProgramName()), qUtf8Printable(root.error()));
    return root.has_value();
}

std::expected<QString, QString> SocketFolder()
{
    const QString root = WorldRoot();
    const QString canonical = QFileInfo(root).canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(
        QFile::encodeName(canonical.isEmpty() ? root : canonical), QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    const QString name = u"qvil-" + QString::fromLatin1(hash);

    // The place is chosen once for the root and recorded in it: a program started from ssh,
    // cron or another session, with another XDG_RUNTIME_DIR or none, meets the others there.
    // The folder and the record are private whatever mask the caller runs with.
    const QString run = root + u"/run";
    QDir().mkpath(root);
    ::mkdir(QFile::encodeName(run).constData(), 0700);
    const QString record = run + u"/SocketFolder.txt";
    if (auto recorded = RecordedSocketFolder(record, name); recorded)
        return *recorded;
    else if (!recorded.error().isEmpty())
        return std::unexpected(recorded.error());

    // Chosen under a lock, so two programs of different sessions starting at once agree.
    const FileLock lock(run + u"/SocketFolder.lock");
    if (auto recorded = RecordedSocketFolder(record, name); recorded)
        return *recorded;
    else if (!recorded.error().isEmpty())
        return std::unexpected(recorded.error());
    QString base = StripTrailingSlash(QDir::cleanPath(FromEnv("XDG_RUNTIME_DIR")));
    if (base.isEmpty() || !QDir::isAbsolutePath(base)
        || QFile::encodeName(base + u'/' + name).size() > kMaxSocketFolderBytes
        || !CheckPrivateFolder(base, Tighten::No)) {
        base = FallbackSocketBase();
        if (auto made = MakePrivateFolder(base); !made)
            return std::unexpected(made.error());
    }
    const QString folder = base + u'/' + name;
    if (auto made = MakePrivateFolder(folder); !made)
        return std::unexpected(made.error());
    // Without the record this environment's programs still meet; the others look again.
    WriteRecord(record, QFile::encodeName(folder) + '\n');
    return folder;
}

QString WorldRoot()
{
    QString root = FromEnv("QVIL_ROOT");
    if (root.isEmpty()) {
        QString data = FromEnv("XDG_DATA_HOME");
        if (data.isEmpty())
            data = QDir::homePath() + u"/.local/share";
        root = data + u"/qviloffice";
    }
    return StripTrailingSlash(QDir::cleanPath(root));
}

QString RootFolderPath(RootFolder folder)
{
    const char* name = "";
    switch (folder) {
    case RootFolder::Registry:
        name = "registry";
        break;
    case RootFolder::AppData:
        name = "appdata";
        break;
    case RootFolder::CommonAppData:
        name = "common";
        break;
    case RootFolder::Documents:
        name = "documents";
        break;
    case RootFolder::Temp:
        name = "temp";
        break;
    case RootFolder::Run:
        name = "run";
        break;
    case RootFolder::Spool:
        name = "spool";
        break;
    case RootFolder::Outside:
        name = "outside";
        break;
    case RootFolder::System:
        name = "system";
        break;
    case RootFolder::SendTo:
        name = "sendto";
        break;
    }
    // With the default root the user's documents are where the desktop keeps them; a root
    // chosen with QVIL_ROOT keeps its own.
    const QString path = folder == RootFolder::Documents && FromEnv("QVIL_ROOT").isEmpty()
        ? DesktopDocumentsFolder()
        : WorldRoot() + u'/' + QLatin1StringView(name);
    QDir().mkpath(path);
    return path;
}

QString RootDocumentsFolder()
{
    return WorldRoot() + u"/documents";
}

QString InstallDir()
{
    const QString fromEnv = FromEnv("QVIL_INSTALL_DIR");
    if (!fromEnv.isEmpty())
        return StripTrailingSlash(QDir::cleanPath(fromEnv));
    return QFileInfo(ProgramPath()).absolutePath();
}

QString ProgramName()
{
    return QFileInfo(ProgramPath()).completeBaseName();
}

} // namespace platform
