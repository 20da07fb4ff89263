/*
 * Checks path splitting, folder creation, file queries, temporary names, timestamps, the trash and
 * lock detection against real files under a per-test root. Most tests run a table of cases,
 * sometimes with rows that depend on folders made by earlier ones. Two need more than a single
 * thread of control: one lets many threads compete for temporary folders, and one starts a child
 * process that holds a lock while the parent looks at the file. That child reports on its output
 * when the lock is held and lets go when its input closes, so no fixed delays are needed.
 */
#include "foundation/mFileUtils.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using qvil::test::ReadFile;
using qvil::test::WriteFile;

class mFileUtilsTest : public qvil::test::WorldRootTest { };

TEST_F(mFileUtilsTest, SplitsPathsAtEitherSeparator)
{
    struct Row {
        const char* path;
        const char* name;
        const char* ext;
        const char* base;
    };
    // The name starts after the last separator of either kind, and the extension at the last dot
    // within that name. So "report.final.doc" splits into "report.final" and ".doc", while the dot
    // in "docs.d" is ignored because it belongs to a folder. A name that starts with its only dot,
    // such as ".hidden", is all extension and has an empty base.
    const Row rows[] = {
        { "C:\\Faxes\\fax.tif", "fax.tif", ".tif", "fax" },
        { "/home/u/docs.d/README", "README", "", "README" },
        { "C:\\my.folder\\noext", "noext", "", "noext" },
        { "a/b\\c/d.pdf", "d.pdf", ".pdf", "d" },
        { "a\\b/c\\report.final.doc", "report.final.doc", ".doc", "report.final" },
        { "bare.txt", "bare.txt", ".txt", "bare" },
        { "folder/", "", "", "" },
        { ".hidden", ".hidden", ".hidden", "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QString path = QString::fromUtf8(row.path);
        EXPECT_EQ(mFileUtils::GetFileName(path), QString::fromUtf8(row.name));
        EXPECT_EQ(mFileUtils::GetFileExt(path), QString::fromUtf8(row.ext));
        EXPECT_EQ(mFileUtils::GetFileBaseName(path), QString::fromUtf8(row.base));
    }
}

TEST_F(mFileUtilsTest, MkDirRecursiveCreatesParentsOfAbsolutePathsOnly)
{
    const QString previous = QDir::currentPath();
    // The relative rows are resolved against the current directory, so it is moved into the root
    // to keep their folders there.
    ASSERT_TRUE(QDir::setCurrent(Root()));
    // A plain file in the way makes "/afile/sub/dir" impossible to create, even though that path
    // is absolute.
    WriteFile(RootPath("afile"), "x");
    struct Row {
        QString path;
        bool result;
        QString mustExist;
    };
    // Relative paths get their last folder but no parents: "rel" succeeds because its parent is
    // the current directory, while "missing/child" fails. The row for "/one" relies on the first
    // row having made it and shows that an existing folder counts as success.
    const Row rows[] = {
        { Root() + QStringLiteral("/one/two/three/"), true, RootPath("one/two/three") },
        { Root() + QStringLiteral("\\four\\five\\six\\"), true, RootPath("four/five/six") },
        { Root() + QStringLiteral("/mixed\\seven/eight"), true, RootPath("mixed/seven/eight") },
        { Root() + QStringLiteral("/one"), true, RootPath("one") }, // already there
        { QStringLiteral("rel"), true, RootPath("rel") }, // parent exists
        { QStringLiteral("missing/child"), false, {} },
        // A network path; "//tmp" is "/tmp" on Linux, so a fault stays inside the root.
        { u"\\\\" + Root().mid(1) + QStringLiteral("\\net\\share"), false, {} },
        { Root() + QStringLiteral("/afile/sub/dir"), false, {} },
        { QString(), false, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(mFileUtils::MkDirRecursive(row.path), row.result);
        if (!row.mustExist.isEmpty()) {
            EXPECT_TRUE(QFileInfo(row.mustExist).isDir());
        }
    }
    // The refused paths must not leave their first levels behind.
    EXPECT_FALSE(QFileInfo::exists(RootPath("missing")));
    EXPECT_FALSE(QFileInfo::exists(RootPath("net")));
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(previous);
}

TEST_F(mFileUtilsTest, TellsFilesFromFolders)
{
    QDir().mkpath(RootPath("empty"));
    // Makes a folder whose name looks like a file, for the mask test further down.
    QDir().mkpath(RootPath("onlysub/match.tif"));
    WriteFile(RootPath("files/FAX.TIF"), "12345");
    WriteFile(RootPath("files/README"), "");
    struct Row {
        const char* path;
        bool file;
        bool dir;
        std::int32_t size;
        bool empty;
    };
    // Size 0 has several meanings: an empty file, a folder and a missing path all report it, and
    // all three count as empty. Callers who need to tell them apart must ask FileExists or
    // DirExists. The short path is simply the path itself when something exists there, and an
    // empty string otherwise.
    const Row rows[] = {
        { "empty", false, true, 0, true },
        { "files/FAX.TIF", true, false, 5, false },
        { "files/README", true, false, 0, true },
        { "files/fax.tif", false, false, 0, true }, // names are opened as they are spelt
        { "missing", false, false, 0, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const QString path = RootPath(QString::fromUtf8(row.path));
        EXPECT_EQ(mFileUtils::FileExists(path), row.file);
        EXPECT_EQ(mFileUtils::DirExists(path), row.dir);
        EXPECT_EQ(mFileUtils::GetFileSize(path), row.size);
        EXPECT_EQ(mFileUtils::IsFileEmpty(path), row.empty);
        EXPECT_EQ(mFileUtils::GetShortPath(path), row.file || row.dir ? path : QString());
    }

    struct MaskRow {
        const char* folder;
        const char* mask;
        bool found;
    };
    const MaskRow masks[] = {
        { "files", "*.tif", true }, // without regard to case
        { "files/", "*.*", true },
        { "files", "READ*", true },
        { "files", "*.pdf", false },
        { "onlysub", "*.tif", false }, // a matching folder is not a file
        { "empty", "*.*", false },
        { "missing", "*.*", false },
    };
    for (const MaskRow& row : masks) {
        SCOPED_TRACE(std::string(row.folder) + " " + row.mask);
        EXPECT_EQ(mFileUtils::FilesExist(
                      RootPath(QString::fromUtf8(row.folder)), QString::fromUtf8(row.mask)),
            row.found);
    }
}

TEST_F(mFileUtilsTest, TempFilesAndFoldersAreNewAndReal)
{
    EXPECT_EQ(mFileUtils::GetTempDir(), Root() + QStringLiteral("/temp/"));
    EXPECT_EQ(mFileUtils::GetSystemDir(), Root() + QStringLiteral("/system"));

    // Only the first three characters of the prefix are used, so "tmpfile" still gives names such
    // as tmp1A.TMP, with one to four uppercase hexadecimal digits.
    const QRegularExpression name(QStringLiteral("^tmp[0-9A-F]{1,4}\\.TMP$"));
    const QString inTemp = mFileUtils::GetTempFile(QString(), QStringLiteral("tmpfile"));
    EXPECT_TRUE(inTemp.startsWith(mFileUtils::GetTempDir()));
    QDir().mkpath(RootPath("work"));
    const QString first = mFileUtils::GetTempFile(RootPath("work"), QStringLiteral("tmp"));
    const QString second = mFileUtils::GetTempFile(RootPath("work") + u'/', QStringLiteral("tmp"));
    // The file already exists, empty, when its name is returned, which is what keeps the next call
    // from handing out the same name.
    for (const QString& path : { inTemp, first, second }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(name.match(mFileUtils::GetFileName(path)).hasMatch());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QFileInfo(path).size(), 0);
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(first).absolutePath(), RootPath("work"));
    // Separators in the prefix must not lead out of the folder: "../x" still yields a file
    // directly in work.
    EXPECT_EQ(
        QFileInfo(mFileUtils::GetTempFile(RootPath("work"), QStringLiteral("../x"))).absolutePath(),
        RootPath("work"));

    const QString folder = mFileUtils::GetTempFolder(RootPath("work"), QStringLiteral("tmp"));
    EXPECT_TRUE(mFileUtils::DirExists(folder));
    EXPECT_FALSE(mFileUtils::FileExists(folder));

    // A folder that cannot be made is reported as "", not as the path of a missing folder.
    EXPECT_EQ(mFileUtils::GetTempFile(RootPath("nowhere"), QStringLiteral("tmp")), QString());
    EXPECT_EQ(mFileUtils::GetTempFolder(RootPath("nowhere"), QStringLiteral("tmp")), QString());
}

// Temporary folders taken by many threads at once: each call gets a folder of its own, made
// private, and the name never passes through a file another caller could take meanwhile.
TEST_F(mFileUtilsTest, TemporaryFoldersAreTakenWholeUnderContention)
{
    const QString base = RootPath("work");
    ASSERT_TRUE(QDir().mkpath(base));
    constexpr int kThreads = 8;
    constexpr int kEach = 150;
    // Each thread appends to a list of its own, and the vector has its full size before the first
    // thread starts, so no lock is needed. The lists are read only after all threads are joined.
    std::vector<QStringList> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                made[t] << mFileUtils::GetTempFolder(base, QStringLiteral("t/p"));
        });
    for (std::thread& thread : threads)
        thread.join();
    // Collects all 8 times 150, that is 1200, folders; a path seen twice means that two calls were
    // given the same one.
    QSet<QString> seen;
    for (const QStringList& list : made) {
        for (const QString& folder : list) {
            ASSERT_FALSE(folder.isEmpty());
            EXPECT_FALSE(seen.contains(folder)) << folder.toStdString();
            seen.insert(folder);
            EXPECT_EQ(QFileInfo(folder).absolutePath(), base);
            // The slash in "t/p" is dropped, which leaves "tp" as the start of the name and keeps
            // the folder directly under base.
            EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(u"tp"_qs));
            struct stat info;
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            // Only the owner may read, write or enter the folder.
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
    EXPECT_EQ(QDir(base).entryList(QDir::Files).size(), 0) << "no file is left behind";
}

TEST_F(mFileUtilsTest, ModificationTimeIsLocalToTheSecond)
{
    const QString path = RootPath("stamped.txt");
    WriteFile(path, "x");
    // The 640 milliseconds are there to be lost: the function should report 14:30:15 exactly, cut
    // and not rounded up to 16.
    const QDateTime written(QDate(2023, 11, 5), QTime(14, 30, 15, 640));
    {
        // The inner block closes the file before its time is read back.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    QDateTime read;
    ASSERT_TRUE(mFileUtils::GetFileLastModificationTime(path, read));
    EXPECT_EQ(read, QDateTime(QDate(2023, 11, 5), QTime(14, 30, 15)));

    const QDateTime untouched(QDate(2000, 1, 1), QTime(0, 0));
    QDateTime out = untouched;
    EXPECT_FALSE(mFileUtils::GetFileLastModificationTime(RootPath("missing"), out));
    // A failed call leaves the caller's value alone.
    EXPECT_EQ(out, untouched);
}

TEST_F(mFileUtilsTest, DeleteToRecycleBinMovesIntoTheTrash)
{
    const QString trash = Root() + QStringLiteral("/appdata/Trash");
    // Both files are called cover.pg but come from different folders, so the second must get a new
    // name in the trash, cover.pg.2, and not overwrite the first. The space in "a b" shows that
    // the recorded path is percent-encoded.
    WriteFile(RootPath("a b/cover.pg"), "first");
    mFileUtils::DeleteToRecycleBin(RootPath("a b/cover.pg"));
    WriteFile(RootPath("other/cover.pg"), "second");
    mFileUtils::DeleteToRecycleBin(RootPath("other/cover.pg"));
    mFileUtils::DeleteToRecycleBin(RootPath("missing.pg"));

    EXPECT_FALSE(QFileInfo::exists(RootPath("a b/cover.pg")));
    EXPECT_FALSE(QFileInfo::exists(RootPath("other/cover.pg")));
    EXPECT_EQ(ReadFile(trash + QStringLiteral("/files/cover.pg")), "first");
    EXPECT_EQ(ReadFile(trash + QStringLiteral("/files/cover.pg.2")), "second");
    const QByteArray info = ReadFile(trash + QStringLiteral("/info/cover.pg.trashinfo"));
    const QByteArray expected
        = QByteArray("[Trash Info]\nPath=") + QFile::encodeName(Root()) + "/a%20b/cover.pg\n";
    EXPECT_TRUE(info.startsWith(expected)) << info.constData();
    EXPECT_TRUE(info.contains("\nDeletionDate="));
    // Exactly two entries prove that deleting the missing file added nothing.
    EXPECT_EQ(QDir(trash + QStringLiteral("/files"))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                  .size(),
        2);
}

// Holds the file open with a lock of the kind asked for until its standard input closes.
QVIL_TEST_CHILD(HoldLocked)
{
    const QByteArray path = QFile::encodeName(args.value(0));
    const int fd = ::open(path.constData(), O_RDWR);
    if (fd < 0)
        return 2;
    // On Linux, flock and fcntl locks are separate kinds that normally do not see each other, so a
    // check for one would miss the other. The exit codes tell a failed open (2) from a failed lock
    // (3).
    if (args.value(1) == u"flock") {
        if (::flock(fd, LOCK_EX) != 0)
            return 3;
    } else {
        // Zeroing the structure leaves the start and length at 0, and a length of 0 means up to
        // the end of the file, so the whole file is locked.
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &lock) != 0)
            return 3;
    }
    ::write(STDOUT_FILENO, "locked\n", 7);
    char buffer[16];
    // Blocks until the parent closes the pipe, which makes read return 0.
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
    ::close(fd);
    return 0;
}

// The lock has to be held by another process, because a process's own fcntl locks never conflict
// with its own requests.
TEST_F(mFileUtilsTest, AFileLockedByAnotherProcessIsInUse)
{
    const QString path = RootPath("held.tif");
    WriteFile(path, "12345");
    EXPECT_FALSE(mFileUtils::IsFileInUse(RootPath("missing.tif")));
    EXPECT_FALSE(mFileUtils::IsFileInUse(path));

    for (const char* kind : { "flock", "posix" }) {
        SCOPED_TRACE(kind);
        QProcess child;
        QStringList command = qvil::test::ChildCommand(
            QStringLiteral("HoldLocked"), { path, QString::fromLatin1(kind) });
        child.start(command.takeFirst(), command);
        ASSERT_TRUE(child.waitForStarted(10000));
        // Waiting for the child's line guarantees that the lock is in place before the checks; a
        // started process alone would not.
        while (!child.canReadLine())
            ASSERT_TRUE(child.waitForReadyRead(10000));
        ASSERT_EQ(child.readLine(), "locked\n");

        EXPECT_TRUE(mFileUtils::IsFileInUse(path));
        // The file still holds 5 bytes, but while it is locked its size is reported as 0, just as
        // for a missing file.
        EXPECT_EQ(mFileUtils::GetFileSize(path), 0) << "a writer locks readers out";

        // Closing the child's input ends its read loop. The wait that follows matters, since the
        // lock is certain to be gone only once the child has exited.
        child.closeWriteChannel();
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_FALSE(mFileUtils::IsFileInUse(path));
        EXPECT_EQ(mFileUtils::GetFileSize(path), 5);
    }
}

} // namespace
