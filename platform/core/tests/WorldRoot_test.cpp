#include "platform/core/WorldRoot.h"

#include "platform/core/SpecialFolders.h"
#include "platform/core/WindowsVersion.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WorldRootTest = qvil::test::WorldRootTest;

QString ErrorsLog(const QString& root)
{
    return QString::fromUtf8(
        qvil::test::ReadFile(root + u"/appdata/Korvane/QvilOffice/Logs/Errors.log"_qs));
}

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

    // A folder in its place that is not ours to trust is never used: the record that names it
    // is replaced, and the log says which folder was left.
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
        qvil::test::WriteFile(longRoot + u"/run/SocketFolder.txt"_qs, QFile::encodeName(*folder));
        const auto replaced = platform::SocketFolder();
        ASSERT_TRUE(replaced.has_value()) << replaced.error().toStdString();
        EXPECT_NE(*replaced, *folder);
        EXPECT_EQ(ModeOf(*replaced), 0700u);
        EXPECT_EQ(qvil::test::ReadFile(longRoot + u"/run/SocketFolder.txt"_qs).trimmed(),
            QFile::encodeName(*replaced));
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        const QString errors = QString::fromUtf8(
            qvil::test::ReadFile(longRoot + u"/appdata/Korvane/QvilOffice/Logs/Errors.log"_qs));
        EXPECT_TRUE(errors.contains(u"the socket folder "_qs + *folder)) << errors.toStdString();
        QDir(*replaced).removeRecursively();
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

    // A folder gone with its session is no fault of the record's: nothing is said of it.
    const auto recordLines
        = [&] { return ErrorsLog(Root()).split(u'\n').filter(u"the record "_qs + record).size(); };
    EXPECT_EQ(recordLines(), 0) << ErrorsLog(Root()).toStdString();

    // A record that names no place this root could have chosen, or none at all, is not
    // followed: it is replaced, and the log says why.
    const QString name = QFileInfo(second).fileName();
    const QString stranger = privateFolder(QStringLiteral("stranger"), 0700);
    const QString strangerFolder
        = privateFolder(QStringLiteral("stranger/qvil-0123456789abcdef"), 0700);
    const struct {
        const char* what;
        QByteArray text;
        const char* said;
    } records[] = {
        { "another root's folder", QFile::encodeName(strangerFolder) + '\n',
            "names no socket folder of this root" },
        { "a relative path", QFile::encodeName(u"stranger/"_qs + name) + '\n',
            "names no socket folder of this root" },
        { "a path with a step back", QFile::encodeName(stranger + u"/../stranger/" + name) + '\n',
            "names no socket folder of this root" },
        { "not a path", QByteArray("\x01\x02garbage\n"), "names no socket folder of this root" },
        { "empty", QByteArray(), "is empty" },
        { "blanks only", QByteArray(" \r\n\n"), "is empty" },
        { "too long", QByteArray(5000, '/') + QFile::encodeName(second) + '\n', "is too long" },
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.what);
        const qsizetype before = recordLines();
        qvil::test::WriteFile(record, r.text);
        EnvironmentValue xdg("XDG_RUNTIME_DIR", other);
        EXPECT_EQ(platform::SocketFolder().value_or(QString()).toStdString(), second.toStdString());
        EXPECT_EQ(qvil::test::ReadFile(record).trimmed().toStdString(), second.toStdString());
        const QStringList said = ErrorsLog(Root()).split(u'\n').filter(u"the record "_qs + record);
        ASSERT_EQ(said.size(), before + 1) << ErrorsLog(Root()).toStdString();
        EXPECT_TRUE(said.last().contains(u" War["_qs)) << said.last().toStdString();
        EXPECT_TRUE(said.last().contains(QString::fromLatin1(r.said))) << said.last().toStdString();
        EXPECT_TRUE(said.last().contains(u"meet in "_qs + second)) << said.last().toStdString();
    }
    RemovePath(second);
}

// Says which socket folder it was given ("error: " and why when none), then, with "hold",
// keeps it until its standard input closes, as a program of the root that runs does.
QVIL_TEST_CHILD(UseSocketFolder)
{
    const auto folder = platform::SocketFolder();
    std::fputs(qPrintable((folder ? *folder : u"error: "_qs + folder.error()) + u'\n'), stdout);
    std::fflush(stdout);
    if (args.value(0) == u"hold") {
        char c;
        while (::read(0, &c, 1) > 0) { }
    }
    return 0;
}

// A program of the root that runs in a session of its own (its runtime folder) and meets the
// others in the socket folder it was given.
class SocketFolderUser {
public:
    explicit SocketFolderUser(const QString& runtime)
    {
        QStringList command = qvil::test::ChildCommand(u"UseSocketFolder"_qs, { u"hold"_qs });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        m_process.setProcessEnvironment(env);
        m_process.start(command.takeFirst(), command);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) { }
        m_folder = QString::fromLocal8Bit(m_process.readLine().trimmed());
    }
    ~SocketFolderUser() { End(); }
    void End()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
    QString Folder() const { return m_folder; }

private:
    QProcess m_process;
    QString m_folder;
};

// The record removed (a clean-up) or put back as it was before (a restore) while programs of
// the root run in one session: a program of another session meets them where they are, and
// the record names that folder again. Only once none of them runs is a new folder chosen.
TEST_F(WorldRootTest, TheRecordFollowsTheProgramsOfTheRootThatRun)
{
    const auto privateFolder = [&](const QString& name) {
        const QString folder = RootPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    };
    const QString desktop = privateFolder(u"run-desktop"_qs);
    const QString other = privateFolder(u"run-other"_qs);
    const QString earlier = privateFolder(u"run-earlier"_qs);
    const QString record = RootPath(u"run/SocketFolder.txt"_qs);

    auto running = std::make_unique<SocketFolderUser>(desktop);
    const QString meeting = running->Folder();
    ASSERT_TRUE(meeting.startsWith(desktop + u"/qvil-")) << meeting.toStdString();
    const QString name = QFileInfo(meeting).fileName();
    const QString earlierFolder = privateFolder(u"run-earlier/"_qs + name);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool logged;
    };
    const Case cases[] = {
        { "the record removed", [&] { QFile::remove(record); }, false },
        { "a record of an earlier session put back",
            [&] { qvil::test::WriteFile(record, QFile::encodeName(earlierFolder) + '\n'); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.change());
        EnvironmentValue xdg("XDG_RUNTIME_DIR", other);
        EXPECT_EQ(SocketFolderUser(other).Folder().toStdString(), meeting.toStdString());
        EXPECT_EQ(qvil::test::ReadFile(record).trimmed().toStdString(),
            QFile::encodeName(meeting).toStdString());
        EXPECT_EQ(ErrorsLog(Root()).contains(u"named "_qs + earlierFolder), c.logged)
            << ErrorsLog(Root()).toStdString();
    }

    // Nobody meets there any more: the next program chooses again.
    running->End();
    running.reset();
    QFile::remove(record);
    EXPECT_TRUE(SocketFolderUser(other).Folder().startsWith(other + u"/qvil-"));
    RemovePath(meeting);
}

// A program stopped (kill -STOP, a debugger) in the moment it chooses the folder, or tidies up
// the file by which a program that ran held one, holds no later program's start: each went on
// waiting for it for good.
TEST_F(WorldRootTest, AProgramStoppedWhileItChoosesHoldsNoOtherProgramsStart)
{
    const QString desktop = RootPath(u"run-desktop"_qs);
    ASSERT_TRUE(QDir().mkpath(desktop));
    ASSERT_EQ(::chmod(QFile::encodeName(desktop).constData(), 0700), 0);
    const QString meeting = SocketFolderUser(desktop).Folder();
    ASSERT_TRUE(meeting.startsWith(desktop + u"/qvil-")) << meeting.toStdString();
    const QString record = RootPath(u"run/SocketFolder.txt"_qs);
    const struct {
        const char* what;
        QString lock;
        bool recorded;
    } kCases[] = {
        { "the choice's lock", RootPath(u"run/SocketFolder.lock"_qs), false },
        { "a holder's file",
            RootPath(u"run/SocketFolders/"_qs)
                + QString::fromLatin1(QFile::encodeName(meeting).toPercentEncoding()),
            true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (!c.recorded)
            QFile::remove(record);
        qvil::test::StoreHolder holder;
        QString why;
        ASSERT_TRUE(holder.Hold(qvil::test::StoreHolder::Kind::StoppedInItsLock, c.lock, &why))
            << why.toStdString();
        EXPECT_EQ(SocketFolderUser(desktop).Folder().toStdString(), meeting.toStdString());
        EXPECT_EQ(qvil::test::ReadFile(record).trimmed().toStdString(),
            QFile::encodeName(meeting).toStdString());
    }
    RemovePath(meeting);
}

// A record that names a folder this user cannot trust (below a folder another user made, or
// one others may write into) is no dead end: the root's programs meet in a folder of its own
// from then on, and the log names the one left.
TEST_F(WorldRootTest, ARecordOfAFolderThatCannotBeTrustedIsReplaced)
{
    const QString runtime = RootPath(u"run-user"_qs);
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    EnvironmentValue xdg("XDG_RUNTIME_DIR", runtime);
    const auto chosen = platform::SocketFolder();
    ASSERT_TRUE(chosen.has_value()) << chosen.error().toStdString();
    const QString name = QFileInfo(*chosen).fileName();
    RemovePath(*chosen);

    struct Case {
        const char* what;
        mode_t mode;
        bool anotherUser;
    };
    const Case cases[] = {
        { "a folder others may write into", 0777, false },
        { "a folder of another user", 0700, true },
    };
    const QString record = RootPath(u"run/SocketFolder.txt"_qs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.anotherUser && ::geteuid() != 0)
            continue; // only the superuser can give a folder away
        const QString base = RootPath(u"stranger"_qs);
        const QString strange = base + u'/' + name;
        ASSERT_TRUE(QDir().mkpath(strange));
        ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), c.mode), 0);
        if (c.anotherUser) {
            ASSERT_EQ(::chown(QFile::encodeName(base).constData(), 65534, 65534), 0);
        }
        qvil::test::WriteFile(record, QFile::encodeName(strange) + '\n');
        const auto folder = platform::SocketFolder();
        ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
        EXPECT_EQ(folder->toStdString(), QString(runtime + u'/' + name).toStdString());
        EXPECT_EQ(qvil::test::ReadFile(record).trimmed(), QFile::encodeName(*folder));
        EXPECT_TRUE(ErrorsLog(Root()).contains(u"the socket folder "_qs + strange))
            << ErrorsLog(Root()).toStdString();
        RemovePath(*folder);
        RemovePath(base);
    }
}

// With "/tmp/qvil-<uid>" made first by another user and no runtime folder of the session's
// (ssh, cron), the root's programs meet in a private folder of their own below /tmp.
TEST_F(WorldRootTest, AFallbackFolderMadeFirstByAnotherUserIsLeft)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser can make a folder of another user";
    const QString fallback = QStringLiteral("/tmp/qvil-%1").arg(::geteuid());
    // The other user's folder exists only for the child, in a mount name space of its own.
    const QString script = uR"(mkdir -p "$0" && mount -t tmpfs -o uid=65534,gid=65534,mode=0755 )"
                           uR"(qvilstranger "$0" || exit 125; exec "$@")"_qs;
    // A runtime folder open to others is not used, as none would be.
    const QString open = RootPath(u"run-open"_qs);
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_qs, open);
    child.setProcessEnvironment(env);
    child.start(u"unshare"_qs,
        QStringList { u"--mount"_qs, u"sh"_qs, u"-c"_qs, script, fallback }
            + qvil::test::ChildCommand(u"UseSocketFolder"_qs));
    ASSERT_TRUE(child.waitForFinished(60000));
    if (child.exitCode() == 125)
        GTEST_SKIP() << "no mount name space can be made here: "
                     << child.readAllStandardError().toStdString();
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QString folder = QString::fromLocal8Bit(child.readAllStandardOutput().trimmed());
    ASSERT_TRUE(folder.startsWith(fallback + u'-')) << folder.toStdString();
    const auto removeMade
        = qScopeGuard([&] { QDir(QFileInfo(folder).path()).removeRecursively(); });
    EXPECT_EQ(ModeOf(QFileInfo(folder).path()), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(qvil::test::ReadFile(RootPath(u"run/SocketFolder.txt"_qs)).trimmed(),
        QFile::encodeName(folder));
    EXPECT_TRUE(ErrorsLog(Root()).contains(fallback + u" belongs to another user"_qs))
        << ErrorsLog(Root()).toStdString();
}

// A record that cannot be written (a full disk) is said in the log with the system's reason;
// the folder is still given, so the programs of this environment meet.
TEST_F(WorldRootTest, ARecordThatCannotBeWrittenIsSaid)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString runtime = RootPath(u"run-user"_qs);
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    EnvironmentValue xdg("XDG_RUNTIME_DIR", runtime);
    const QString run = RootPath(u"run"_qs);
    ASSERT_TRUE(QDir().mkpath(run));
    QProcess child;
    const QStringList command
        = qvil::test::OnAFullFileSystem(run, qvil::test::ChildCommand(u"UseSocketFolder"_qs));
    child.start(command.first(), command.mid(1));
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QString folder = QString::fromLocal8Bit(child.readAllStandardOutput().trimmed());
    EXPECT_TRUE(folder.startsWith(runtime + u"/qvil-")) << folder.toStdString();
    EXPECT_TRUE(ErrorsLog(Root()).contains(
        u"cannot be recorded in "_qs + run + u"/SocketFolder.txt: No space left on device"))
        << ErrorsLog(Root()).toStdString();
    RemovePath(folder);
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
