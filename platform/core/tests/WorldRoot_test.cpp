#include "platform/core/WorldRoot.h"

#include "platform/core/SpecialFolders.h"
#include "platform/core/WindowsVersion.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WorldRootTest = qvil::test::WorldRootTest;

TEST_F(WorldRootTest, SpecialFoldersLiveBelowTheRootAndExist)
{
    struct Case {
        platform::SpecialFolder folder;
        const char* relative;
    };
    const Case cases[] = {
        { platform::SpecialFolder::AppData, "appdata" },
        { platform::SpecialFolder::CommonAppData, "common" },
        { platform::SpecialFolder::Personal, "documents" },
        { platform::SpecialFolder::Temp, "temp" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const QString path = platform::SpecialFolderPath(c.folder);
        EXPECT_EQ(path, Root() + u'/' + QLatin1StringView(c.relative));
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
}

TEST_F(WorldRootTest, RootWithoutVariableFollowsXdgDataHome)
{
    const QByteArray saved = qgetenv("QVIL_ROOT");
    qunsetenv("QVIL_ROOT");
    qputenv("XDG_DATA_HOME", QFile::encodeName(Root() + u"/xdg/"));
    EXPECT_EQ(platform::WorldRoot(), Root() + u"/xdg/qviloffice");
    qunsetenv("XDG_DATA_HOME");
    qputenv("QVIL_ROOT", saved);
}

// Run by the test below in a child process of its own environment: writes the documents
// folder, as the special folder and as the root's folder, into the file it is given.
QVIL_TEST_CHILD(WriteDocumentsFolder)
{
    QFile file(args.value(0));
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QFile::encodeName(platform::SpecialFolderPath(platform::SpecialFolder::Personal))
        + '\n' + QFile::encodeName(platform::RootFolderPath(platform::RootFolder::Documents)));
    return file.flush() ? 0 : 3;
}

// With the default root a user finds what the suite saves where the desktop keeps documents
// (its user-dirs setting, else ~/Documents); a root chosen with QVIL_ROOT keeps its own. Each
// case runs in a child whose home is a folder of the test.
TEST_F(WorldRootTest, TheDocumentsFolderIsTheDesktopsOnlyWithTheDefaultRoot)
{
    struct Case {
        const char* what;
        QString userDirs; // the user-dirs.dirs file's text; null for none
        bool ownRoot; // QVIL_ROOT set
        QString expected; // below the child's home, or the root's "documents"
    };
    const Case cases[] = {
        { "the default root, no user-dirs file", QString(), false, u"Documents"_qs },
        { "the default root, a documents folder of the desktop's",
            u"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
            u"XDG_DOCUMENTS_DIR=\"$HOME/Papers/Mine\"\n"_qs,
            false, u"Papers/Mine"_qs },
        { "the default root, a line that names no folder", u"XDG_DOCUMENTS_DIR=Papers\n"_qs, false,
            u"Documents"_qs },
        { "a root of its own", u"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"_qs, true, QString() },
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = RootPath(QStringLiteral("home%1").arg(++round));
        ASSERT_TRUE(QDir().mkpath(home + u"/.config"_qs));
        if (!c.userDirs.isNull())
            qvil::test::WriteFile(home + u"/.config/user-dirs.dirs"_qs, c.userDirs.toUtf8());
        const QString ownRoot = RootPath(QStringLiteral("root%1").arg(round));
        const QString out = RootPath(QStringLiteral("documents%1.txt").arg(round));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, home);
        environment.remove(u"XDG_CONFIG_HOME"_qs);
        environment.insert(u"XDG_DATA_HOME"_qs, home + u"/.local/share"_qs);
        if (c.ownRoot)
            environment.insert(u"QVIL_ROOT"_qs, ownRoot);
        else
            environment.remove(u"QVIL_ROOT"_qs);
        QProcess child;
        child.setProcessEnvironment(environment);
        QStringList command = qvil::test::ChildCommand(u"WriteDocumentsFolder"_qs, { out });
        const QString program = command.takeFirst();
        child.start(program, command);
        ASSERT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
        ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        const QString expected
            = c.ownRoot ? QString(ownRoot + u"/documents"_qs) : QString(home + u'/' + c.expected);
        EXPECT_EQ(QString::fromUtf8(qvil::test::ReadFile(out)), expected + u'\n' + expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        EXPECT_FALSE(QFileInfo::exists(home + u"/.local/share/qviloffice/documents"_qs))
            << "nothing hidden below the data folder";
    }
}

unsigned ModeOf(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 01000; // no such file: no mode could match
    return info.st_mode & 0777;
}

// Removes a file, a link (not what it leads to) or a folder with its contents.
void RemovePath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else
        QDir(path).removeRecursively();
}

// Sets an environment variable for a scope, and puts the earlier value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QString& value)
        : m_name(name)
        , m_previous(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~EnvironmentValue()
    {
        if (m_wasSet)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_previous;
    bool m_wasSet;
};

TEST_F(WorldRootTest, InitMakesTheRootAndEverythingCreatedBelowItPrivate)
{
    struct Case {
        const char* what;
        QString root;
        std::function<void(const QString& root)> prepare;
    };
    const Case cases[] = {
        { "a root that does not exist yet", RootPath(QStringLiteral("new/root")),
            [](const QString&) {} },
        { "an existing root open to everyone", RootPath(QStringLiteral("open")),
            [](const QString& root) {
                ASSERT_TRUE(QDir().mkpath(root));
                ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0777), 0);
            } },
    };
    const mode_t previousMask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::umask(022);
        ASSERT_NO_FATAL_FAILURE(c.prepare(c.root));
        EnvironmentValue root("QVIL_ROOT", c.root);
        const auto made = platform::InitWorldRoot();
        ASSERT_TRUE(made.has_value()) << made.error().toStdString();
        EXPECT_EQ(ModeOf(c.root), 0700u);
        // What the program creates from here on is its user's alone.
        const QString registry = platform::RootFolderPath(platform::RootFolder::Registry);
        qvil::test::WriteFile(registry + u"/user.db", "x");
        EXPECT_EQ(ModeOf(registry), 0700u);
        EXPECT_EQ(ModeOf(registry + u"/user.db"), 0600u);
    }
    ::umask(previousMask);
}

// The first program of a session keeps the user's own mask for the programs it starts; a
// file the user saves outside the root gets the mode that mask gives, one below it stays
// private.
TEST_F(WorldRootTest, TheUsersOwnMaskIsKeptForTheFilesTheUserSavesOutsideTheRoot)
{
    const mode_t previousMask = ::umask(027);
    {
        EnvironmentValue unset("QVIL_USER_UMASK", QString());
        ASSERT_TRUE(platform::InitWorldRoot().has_value());
        EXPECT_EQ(qgetenv("QVIL_USER_UMASK"), "27");
        // A program it starts sees 077, and keeps what the first one found.
        ASSERT_TRUE(platform::InitWorldRoot().has_value());
        EXPECT_EQ(qgetenv("QVIL_USER_UMASK"), "27");
        EXPECT_EQ(platform::UserFileMask(), 027u);
    }
    ::umask(previousMask);

    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_FALSE(outside.path().startsWith(Root()));
    struct Case {
        const char* what;
        QString mask; // null: unknown
        QString file;
        unsigned mode;
    };
    const Case cases[] = {
        { "outside, mask 022", u"22"_qs, outside.filePath(u"a.tif"_qs), 0644 },
        { "outside, mask 027", u"027"_qs, outside.filePath(u"b.tif"_qs), 0640 },
        { "outside, mask 0", u"0"_qs, outside.filePath(u"c.tif"_qs), 0666 },
        { "outside, mask unknown", QString(), outside.filePath(u"d.tif"_qs), 0644 },
        { "outside, mask garbled", u"99"_qs, outside.filePath(u"e.tif"_qs), 0644 },
        { "below the root", u"22"_qs, RootPath(u"documents/f.tif"_qs), 0600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentValue mask("QVIL_USER_UMASK", c.mask);
        qvil::test::WriteFile(c.file, "II*");
        ASSERT_EQ(::chmod(QFile::encodeName(c.file).constData(), 0600), 0);
        EXPECT_TRUE(platform::FollowUserFileMask(c.file));
        EXPECT_EQ(ModeOf(c.file), c.mode);
    }
}

TEST_F(WorldRootTest, SocketFolderIsShortPrivateAndKeyedByTheRoot)
{
    const QString runtime = RootPath(QStringLiteral("run-user"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    EnvironmentValue xdg("XDG_RUNTIME_DIR", runtime);

    // A root far longer than a socket address can hold.
    const QString longRoot = RootPath(QString(150, u'a') + u'/' + QString(150, u'b'));
    EnvironmentValue root("QVIL_ROOT", longRoot);
    const auto folder = platform::SocketFolder();
    ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
    EXPECT_TRUE(folder->startsWith(runtime + u"/qvil-")) << folder->toStdString();
    EXPECT_LT(QFile::encodeName(*folder).size() + 1 + platform::kMaxSocketNameLength, 108);
    EXPECT_EQ(ModeOf(*folder), 0700u);
    EXPECT_EQ(platform::SocketFolder().value_or(QString()), *folder);

    // Another root has a folder of its own.
    {
        EnvironmentValue other("QVIL_ROOT", Root());
        const auto otherFolder = platform::SocketFolder();
        ASSERT_TRUE(otherFolder.has_value());
        EXPECT_NE(*otherFolder, *folder);
    }

    // A folder in its place that is not ours to trust is refused, never used.
    struct Planted {
        const char* what;
        std::function<void()> plant;
        bool needsSuperuser = false;
    };
    const QString elsewhere = RootPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const Planted planted[] = {
        { "a link to another folder", [&] { ASSERT_TRUE(QFile::link(elsewhere, *folder)); } },
        { "a file", [&] { qvil::test::WriteFile(*folder, "x"); } },
        { "a folder of another user",
            [&] {
                ASSERT_TRUE(QDir().mkdir(*folder));
                ASSERT_EQ(::chown(QFile::encodeName(*folder).constData(), 65534, 65534), 0);
            },
            true },
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.what);
        if (p.needsSuperuser && ::geteuid() != 0)
            continue; // only the superuser can give a folder away
        RemovePath(*folder);
        ASSERT_NO_FATAL_FAILURE(p.plant());
        const auto refused = platform::SocketFolder();
        EXPECT_FALSE(refused.has_value());
        if (!refused) {
            EXPECT_TRUE(refused.error().contains(*folder)) << refused.error().toStdString();
        }
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
    }
    RemovePath(*folder);
}

TEST_F(WorldRootTest, SocketFolderLeavesARuntimeFolderItCannotTrust)
{
    const QString fallback = QStringLiteral("/tmp/qvil-%1/qvil-").arg(::geteuid());
    struct Case {
        const char* what;
        QString runtime; // null: not set
        mode_t mode;
    };
    const Case cases[] = {
        { "not set", QString(), 0700 },
        { "open to other users", RootPath(QStringLiteral("open")), 0755 },
        { "too long for a socket address", RootPath(QString(90, u'x')), 0700 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.runtime.isNull()) {
            ASSERT_TRUE(QDir().mkpath(c.runtime));
            ASSERT_EQ(::chmod(QFile::encodeName(c.runtime).constData(), c.mode), 0);
        }
        EnvironmentValue xdg("XDG_RUNTIME_DIR", c.runtime);
        const auto folder = platform::SocketFolder();
        ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
        EXPECT_TRUE(folder->startsWith(fallback)) << folder->toStdString();
        EXPECT_EQ(ModeOf(QFileInfo(*folder).path()), 0700u);
        EXPECT_EQ(ModeOf(*folder), 0700u);
        QDir(*folder).removeRecursively();
    }
}

// A desktop session, ssh and cron give the programs of one root different runtime folders, or
// none: the first program's choice is recorded in the root and every later one meets it there,
// until that folder is gone with its session.
TEST_F(WorldRootTest, SocketFolderIsTheRootsOneWhateverTheSession)
{
    // The record is the user's alone, whatever mask the program that makes it runs with.
    const mode_t mask = ::umask(022);
    const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
    const auto privateFolder = [&](const QString& name, mode_t mode) {
        const QString folder = RootPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        return folder;
    };
    const QString desktop = privateFolder(QStringLiteral("run-desktop"), 0700);
    const QString other = privateFolder(QStringLiteral("run-ssh"), 0700);
    const QString open = privateFolder(QStringLiteral("run-open"), 0755);

    QString first;
    {
        EnvironmentValue xdg("XDG_RUNTIME_DIR", desktop);
        const auto folder = platform::SocketFolder();
        ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
        EXPECT_TRUE(folder->startsWith(desktop + u"/qvil-")) << folder->toStdString();
        first = *folder;
    }
    struct Case {
        const char* what;
        QString runtime; // null: not set
    };
    const Case cases[] = {
        { "not set, as under cron", QString() },
        { "another session's", other },
        { "one open to other users", open },
        { "the same again", desktop },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentValue xdg("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(platform::SocketFolder().value_or(QString()).toStdString(), first.toStdString());
    }

    // The desktop session ended and took its runtime folder with it: the next program chooses
    // anew, and the others follow it there.
    RemovePath(desktop);
    QString second;
    {
        EnvironmentValue xdg("XDG_RUNTIME_DIR", other);
        const auto folder = platform::SocketFolder();
        ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
        EXPECT_TRUE(folder->startsWith(other + u"/qvil-")) << folder->toStdString();
        second = *folder;
    }
    {
        EnvironmentValue xdg("XDG_RUNTIME_DIR", QString());
        EXPECT_EQ(platform::SocketFolder().value_or(QString()).toStdString(), second.toStdString());
    }

    const QString record = RootPath(QStringLiteral("run/SocketFolder.txt"));
    EXPECT_EQ(ModeOf(RootPath(QStringLiteral("run"))), 0700u);
    EXPECT_EQ(ModeOf(record), 0600u);

    // A record that names no place this root could have chosen is not followed.
    const QString name = QFileInfo(second).fileName();
    const QString stranger = privateFolder(QStringLiteral("stranger"), 0700);
    const QString strangerFolder
        = privateFolder(QStringLiteral("stranger/qvil-0123456789abcdef"), 0700);
    const struct {
        const char* what;
        QByteArray text;
    } records[] = {
        { "another root's folder", QFile::encodeName(strangerFolder) },
        { "a relative path", QFile::encodeName(u"stranger/"_qs + name) },
        { "a path with a step back", QFile::encodeName(stranger + u"/../stranger/" + name) },
        { "not a path", QByteArray("\x01\x02garbage") },
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.what);
        qvil::test::WriteFile(record, r.text + '\n');
        EnvironmentValue xdg("XDG_RUNTIME_DIR", other);
        EXPECT_EQ(platform::SocketFolder().value_or(QString()).toStdString(), second.toStdString());
        EXPECT_EQ(qvil::test::ReadFile(record).trimmed().toStdString(), second.toStdString());
    }
    RemovePath(second);
}

TEST(WindowsVersionTest, EmulatedVersionAndOverrides)
{
    struct Case {
        const char* env;
        int major, minor, build, platformId;
    };
    const Case cases[] = {
        { "", 6, 0, 6002, 2 },
        { "5.1.2600", 5, 1, 2600, 2 },
        { "4.10.1998.1", 4, 10, 1998, 1 },
        { "garbage", 6, 0, 6002, 2 },
        { "6.x", 6, 0, 6002, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        qputenv("QVIL_WINVER", c.env);
        const platform::WindowsVersion v = platform::GetWindowsVersion();
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.build, c.build);
        EXPECT_EQ(v.platformId, c.platformId);
    }
    qunsetenv("QVIL_WINVER");
}

} // namespace
