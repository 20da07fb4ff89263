// The console's temporary copies: kept while a process holds them open, removed at the next
// clean-up or start, and never anything outside the temporary folders.
#include "console/CTempFiles.h"

#include "foundation/CWinReg.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The folders of processes' descriptors ("/proc/<pid>/fd") this program has opened.
std::atomic<int> g_descriptorFolderReads { 0 };

} // namespace

// Stands in for the C library's opendir in this test program (every call of its own code binds
// to this one) to count what the clean-up reads about other processes.
extern "C" DIR* opendir(const char* name)
{
    using Real = DIR* (*)(const char*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "opendir"));
    if (name) {
        const QByteArrayView path(name);
        if (path.startsWith("/proc/") && (path.endsWith("/fd") || path.endsWith("/fd/")))
            ++g_descriptorFolderReads;
    }
    return real(name);
}

// A viewer that maps the image and closes its descriptor: the mapping alone keeps the file in
// use until its input closes.
QVIL_TEST_CHILD(MapAndWait)
{
    const int fd = ::open(QFile::encodeName(args.value(0)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 2;
    void* pages = ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (pages == MAP_FAILED)
        return 3;
    QFile out;
    QFile in;
    if (!out.open(stdout, QIODevice::WriteOnly) || !in.open(stdin, QIODevice::ReadOnly))
        return 4;
    out.write("mapped\n");
    out.flush();
    in.readLine();
    return 0;
}

// A run that lists a copy and its folder, says so and waits to be killed.
QVIL_TEST_CHILD(ListCopyAndWait)
{
    CTempFiles copies;
    copies.Init(u"Software\\Korvane\\QvilOffice\\Watchpost\\TempFiles"_qs);
    copies.AddDirectory(args.value(0));
    copies.AddFile(args.value(1));
    QFile out;
    QFile in;
    if (!out.open(stdout, QIODevice::WriteOnly) || !in.open(stdin, QIODevice::ReadOnly))
        return 4;
    out.write("listed\n");
    out.flush();
    in.readLine();
    return 0;
}

namespace {

const QString kKey = QStringLiteral("Software\\Korvane\\QvilOffice\\Watchpost\\TempFiles");

class TempFilesTest : public qvil::test::WorldRootTest {
protected:
    // A copy as the console makes one: a new folder of the temporary root with one file.
    std::pair<QString, QString> MakeCopy(const QByteArray& bytes = "fax")
    {
        const QString folder = mFileUtils::GetTempFolder(mFileUtils::GetTempDir(), u"tmp"_qs);
        EXPECT_FALSE(folder.isEmpty());
        const QString file = folder + u"/1.tif"_qs;
        qvil::test::WriteFile(file, bytes);
        return { folder, file };
    }

    static QStringList Stored()
    {
        CWinReg reg;
        QStringList values;
        if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kKey))
            return values;
        for (int n = 1; n <= 10; ++n)
            values << reg.GetString(QStringLiteral("Item%1").arg(n), QString());
        while (!values.isEmpty() && values.last().isEmpty())
            values.removeLast();
        return values;
    }
};

// A copy that a viewer still has open stays listed, across a restart too; once it is closed
// the next clean-up takes the file and its folder.
TEST_F(TempFilesTest, AnOpenCopyStaysListedUntilItIsClosed)
{
    const auto [folder, file] = MakeCopy();
    // The viewer: a process of the user that holds the file open until its input closes.
    QProcess viewer;
    viewer.start(
        u"/bin/sh"_qs, { u"-c"_qs, u"exec 3<\"$1\"; echo open; read x"_qs, u"sh"_qs, file });
    ASSERT_TRUE(viewer.waitForReadyRead(30000));
    {
        CTempFiles copies;
        copies.Init(kKey);
        copies.AddDirectory(folder);
        copies.AddFile(file);
        copies.AddFile(file.toUpper() == file ? file : file.toUpper());
        EXPECT_EQ(copies.Files(), QStringList { file }) << "one entry whatever its letter case";
        copies.Cleanup();
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(copies.Files(), QStringList { file });
        EXPECT_EQ(copies.Directories(), QStringList { folder });
    }
    EXPECT_EQ(Stored(), (QStringList { file, folder + u'\\' })) << "what resisted waits";
    viewer.closeWriteChannel();
    ASSERT_TRUE(viewer.waitForFinished(30000));
    CTempFiles next;
    next.Init(kKey); // the next start
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(next.Files().isEmpty());
    EXPECT_TRUE(next.Directories().isEmpty());
    EXPECT_EQ(Stored(), QStringList());
}

// A run killed after it made a copy (the tray killed while the viewer shows the fax): its list
// was stored when the copy was made, so the next start removes the copy and its folder.
TEST_F(TempFilesTest, ACopyOfARunThatWasKilledGoesAtTheNextStart)
{
    const auto [folder, file] = MakeCopy();
    QProcess run;
    const QStringList command = qvil::test::ChildCommand(u"ListCopyAndWait"_qs, { folder, file });
    run.start(command.first(), command.mid(1));
    ASSERT_TRUE(run.waitForReadyRead(30000)) << run.readAllStandardError().data();
    EXPECT_EQ(Stored(), (QStringList { file, folder + u'\\' }));
    run.kill();
    ASSERT_TRUE(run.waitForFinished(30000));
    ASSERT_TRUE(QFile::exists(file));
    CTempFiles next;
    next.Init(kKey); // the next start
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(Stored(), QStringList());
}

// The clean-up asks about its own copies only: it reads no process's descriptors, however many
// run. A copy a viewer holds, by a descriptor or only by a mapping, stays; a closed one goes.
TEST_F(TempFilesTest, TheCleanupAsksAboutItsOwnCopiesOnly)
{
    enum class Holder { None, Descriptor, Mapping };
    const struct {
        const char* name;
        Holder holder;
    } cases[] = { { "closed", Holder::None }, { "held open", Holder::Descriptor },
        { "mapped only", Holder::Mapping } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [folder, file] = MakeCopy();
        QProcess viewer;
        if (c.holder == Holder::Descriptor) {
            viewer.start(u"/bin/sh"_qs,
                { u"-c"_qs, u"exec 3<\"$1\"; echo open; read x"_qs, u"sh"_qs, file });
        } else if (c.holder == Holder::Mapping) {
            const QStringList command = qvil::test::ChildCommand(u"MapAndWait"_qs, { file });
            viewer.start(command.first(), command.mid(1));
        }
        if (c.holder != Holder::None) {
            ASSERT_TRUE(viewer.waitForReadyRead(30000)) << viewer.readAllStandardError().data();
        }
        CTempFiles copies;
        copies.Init(QString());
        copies.AddDirectory(folder);
        copies.AddFile(file);
        g_descriptorFolderReads = 0;
        copies.Cleanup();
        EXPECT_EQ(g_descriptorFolderReads, 0) << "no other process was looked through";
        const bool held = c.holder != Holder::None;
        EXPECT_EQ(QFile::exists(file), held);
        EXPECT_EQ(QFileInfo::exists(folder), held);
        EXPECT_EQ(copies.Files(), held ? QStringList { file } : QStringList());
        if (held) {
            viewer.closeWriteChannel();
            ASSERT_TRUE(viewer.waitForFinished(30000));
            copies.Cleanup();
            EXPECT_FALSE(QFile::exists(file)) << "let go, it goes at the next clean-up";
            EXPECT_TRUE(copies.Files().isEmpty());
        }
    }
}

// The stored list is the user's to edit: paths outside the temporary folders, or climbing out
// of them, are dropped with a log line and never deleted.
TEST_F(TempFilesTest, PathsOutsideTheTemporaryFoldersAreNeverDeleted)
{
    const QString outside = RootPath(u"letters/keep.tif"_qs);
    qvil::test::WriteFile(outside, "mine");
    const auto [folder, file] = MakeCopy();
    const QString climbing = folder + u"/../../letters/keep.tif"_qs;
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kKey, true));
    const QStringList values = { outside, climbing, file, u"relative.tif"_qs,
        RootPath(u"letters"_qs) + u'\\', folder + u'\\' };
    for (int i = 0; i < values.size(); ++i)
        ASSERT_TRUE(reg.SetString(QStringLiteral("Item%1").arg(i + 1), values[i]));
    reg.CloseKey();
    CTempFiles copies;
    copies.Init(kKey);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFileInfo(RootPath(u"letters"_qs)).isDir());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"_qs);
    EXPECT_EQ(errors.count("not a temporary copy of the console"), 4) << errors.toStdString();
    EXPECT_EQ(Stored(), QStringList());
}

} // namespace
