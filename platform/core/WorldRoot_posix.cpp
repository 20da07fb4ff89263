#include "platform/core/WorldRoot.h"

#include "platform/core/FileLock.h"
#include "platform/core/WholeFile.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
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

// A socket folder this root could have chosen, and that can be trusted now: its path, or why
// not, said of the record that names it ("" when it is gone with its session).
std::expected<QString, QString> UsableSocketFolder(const QString& folder, const QString& name)
{
    const qsizetype slash = folder.lastIndexOf(u'/');
    // Only a place this root could have chosen: its own name, short enough, below a folder.
    if (slash <= 0 || !QDir::isAbsolutePath(folder) || folder.mid(slash + 1) != name
        || QDir::cleanPath(folder) != folder
        || QFile::encodeName(folder).size() > kMaxSocketFolderBytes) {
        constexpr qsizetype kShown = 100;
        return std::unexpected(u"names no socket folder of this root (\""_qs + folder.left(kShown)
            + (folder.size() > kShown ? u"...\")"_qs : u"\")"_qs));
    }
    struct stat info { };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 && errno == ENOENT)
        return std::unexpected(QString());
    const QString base = folder.left(slash);
    const bool fallback
        = base == FallbackSocketBase() || base.startsWith(FallbackSocketBase() + u'-');
    auto checked = CheckPrivateFolder(base, fallback ? Tighten::Yes : Tighten::No);
    if (checked)
        checked = CheckPrivateFolder(folder, Tighten::Yes);
    if (!checked)
        return std::unexpected(u"names the socket folder "_qs + folder
            + u", which cannot be trusted (" + checked.error() + u')');
    return folder;
}

// The record names one folder on one line; anything longer is not a record of ours.
constexpr qint64 kMaxRecordBytes = 4096;

// The folder the record names; "" without a record.
QString RecordText(const QString& record)
{
    QFile file(record);
    return file.open(QIODevice::ReadOnly) ? QFile::decodeName(file.read(kMaxRecordBytes).trimmed())
                                          : QString();
}

// The socket folder the record names, when this root's programs may meet there: its path, or why
// not, said of the record ("" without a record, or when the folder is gone with its session).
std::expected<QString, QString> RecordedSocketFolder(const QString& record, const QString& name)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QString());
    const QByteArray bytes = file.read(kMaxRecordBytes + 1);
    if (bytes.size() > kMaxRecordBytes)
        return std::unexpected(
            QStringLiteral("is too long (more than %1 bytes)").arg(kMaxRecordBytes));
    const QByteArray text = bytes.trimmed();
    if (text.isEmpty())
        return std::unexpected(QStringLiteral("is empty"));
    return UsableSocketFolder(QFile::decodeName(text), name);
}

// Every program that uses a socket folder holds a shared lock on a file named after it in
// "run/SocketFolders" for its whole life: whoever chooses again (the record removed, or naming
// another folder) sees where programs of the root meet now, and never points the record away
// from a server that runs. The kernel lets go of the lock when its holder ends, crash included.
QString HoldersFolder(const QString& run)
{
    return run + u"/SocketFolders";
}

QString HolderFile(const QString& run, const QString& folder)
{
    return HoldersFolder(run) + u'/'
        + QString::fromLatin1(QFile::encodeName(folder).toPercentEncoding());
}

// Holds the folder for this process (once; the lock stays until the process ends). False when
// the holder's file cannot be made, or a chooser stopped while it tidies that file up keeps
// it: then only the record leads others here.
bool HoldSocketFolder(const QString& run, const QString& folder)
{
    static std::mutex mutex;
    static QSet<QString> held;
    const std::lock_guard guard(mutex);
    const QString holder = HolderFile(run, folder);
    if (held.contains(holder))
        return true;
    ::mkdir(QFile::encodeName(HoldersFolder(run)).constData(), 0700);
    const QByteArray path = QFile::encodeName(holder);
    // A chooser removes a file nobody holds; one removed between the open and the lock is
    // made again, so the lock is always on the file that bears the name. The chooser's own
    // lock on it lasts a moment, unless the chooser is stopped: then the tries run out.
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (attempt > 0)
            ::usleep(attempt < 5 ? 1000U << attempt : 20000U);
        const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        struct stat opened { };
        struct stat named { };
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
            && ::stat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino
            && opened.st_dev == named.st_dev) {
            held.insert(holder); // the descriptor stays open: it is the hold
            return true;
        }
        ::close(fd);
    }
    return false;
}

// The socket folders that running programs of the root hold and that can be trusted, in name
// order. A holder's file that nobody holds any more is removed.
QStringList HeldSocketFolders(const QString& run, const QString& name)
{
    QStringList folders;
    const QDir holders(HoldersFolder(run));
    for (const QString& entry : holders.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QByteArray path = QFile::encodeName(holders.filePath(entry));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.constData());
            ::close(fd);
            continue;
        }
        ::close(fd);
        if (auto usable = UsableSocketFolder(
                QFile::decodeName(QByteArray::fromPercentEncoding(entry.toLatin1())), name))
            folders << *usable;
    }
    return folders;
}

void LogSocketFolder(platform::log::Kind kind, const QString& text)
{
    platform::log::Write(kind, 0, QStringLiteral("platform::SocketFolder"), text);
}

// Writes the record whole or not at all, readable by this user alone; the system's reason when
// it cannot be written.
std::expected<void, QString> WriteRecord(const QString& path, const QByteArray& bytes)
{
    return WriteWholeFile(path, bytes, [](int fd) { return ::fchmod(fd, 0600) == 0; });
}

// Makes the root's socket folder below one of the bases this session may use, in turn: its
// runtime folder when that is private and short enough, "/tmp/qvil-<uid>", and, when somebody
// else made that one first, a new private folder "/tmp/qvil-<uid>-XXXXXX" (the record tells
// the others where). The folder, or every base's reason.
std::expected<QString, QString> MakeSocketFolder(const QString& name)
{
    QStringList refusals;
    const auto tryBase = [&](const QString& base, bool made) -> std::optional<QString> {
        if (!made) {
            if (auto checked = MakePrivateFolder(base); !checked) {
                refusals << checked.error();
                return std::nullopt;
            }
        }
        const QString folder = base + u'/' + name;
        if (auto checked = MakePrivateFolder(folder); !checked) {
            refusals << checked.error();
            return std::nullopt;
        }
        // A place left for another is told: somebody else's folder in /tmp is worth a look.
        if (!refusals.isEmpty())
            LogSocketFolder(platform::log::Kind::Warning,
                u"the socket folder is not made where it would be ("_qs + refusals.join(u"; ")
                    + u"); the programs of the root meet in " + folder);
        return folder;
    };
    const QString runtime = StripTrailingSlash(QDir::cleanPath(FromEnv("XDG_RUNTIME_DIR")));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)
        && QFile::encodeName(runtime + u'/' + name).size() <= kMaxSocketFolderBytes
        && CheckPrivateFolder(runtime, Tighten::No))
        if (auto folder = tryBase(runtime, true))
            return *folder;
    if (auto folder = tryBase(FallbackSocketBase(), false))
        return *folder;
    QByteArray pattern = QFile::encodeName(FallbackSocketBase()) + "-XXXXXX";
    if (::mkdtemp(pattern.data())) {
        if (auto folder = tryBase(QFile::decodeName(pattern), false))
            return *folder;
    } else {
        refusals << u"cannot create a folder like "_qs + QFile::decodeName(pattern) + u": "
                + ErrnoText();
    }
    return std::unexpected(refusals.join(u"; "));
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
    // The record is followed while no running program of the root meets elsewhere.
    const auto settled
        = [&](const std::expected<QString, QString>& recorded, const QStringList& held) {
              return recorded && (held.isEmpty() || held.contains(*recorded));
          };
    if (auto recorded = RecordedSocketFolder(record, name);
        settled(recorded, HeldSocketFolders(run, name))) {
        HoldSocketFolder(run, *recorded);
        return *recorded;
    }

    // Chosen under a lock, so two programs of different sessions starting at once agree; past a
    // chooser that is stopped, without it.
    const FileLock lock(
        run + u"/SocketFolder.lock", FileLock::Mode::Exclusive, FileLock::Wait::WhileHolderRuns);
    const auto recorded = RecordedSocketFolder(record, name);
    const QStringList held = HeldSocketFolders(run, name);
    if (settled(recorded, held)) {
        HoldSocketFolder(run, *recorded);
        return *recorded;
    }
    const QString named = RecordText(record);
    QString folder;
    if (!held.isEmpty()) {
        // The programs that run meet there: the record follows them, not the other way round.
        folder = held.first();
        if (recorded)
            LogSocketFolder(platform::log::Kind::Warning,
                u"the record "_qs + record + u" named " + named
                    + u", while the programs of the root that run meet in " + folder
                    + u"; it names that folder again");
    } else {
        auto made = MakeSocketFolder(name);
        if (!made) {
            LogSocketFolder(platform::log::Kind::Error,
                u"no socket folder for the root can be made: "_qs + made.error());
            return std::unexpected(made.error());
        }
        folder = *made;
    }
    if (!recorded && !recorded.error().isEmpty())
        LogSocketFolder(platform::log::Kind::Warning,
            u"the record "_qs + record + u' ' + recorded.error()
                + u"; it is replaced: the programs " + u"of the root meet in " + folder
                + u" from now on");
    // Without the record this environment's programs still meet; the others look again.
    if (auto written = WriteRecord(record, QFile::encodeName(folder) + '\n'); !written)
        LogSocketFolder(platform::log::Kind::Error,
            u"the socket folder "_qs + folder + u" cannot be recorded in " + record + u": "
                + written.error());
    HoldSocketFolder(run, folder);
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
