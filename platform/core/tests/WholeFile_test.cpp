// A file replaced whole or not at all: on a full disk the file stays as it was and the caller
// hears why, whatever the size of what did not fit.
#include "platform/core/WholeFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr int kChildTimeoutMs = 60000;
const QByteArray kOld = "BEGIN:VCARD\r\nUID:ann\r\nFN:Ann\r\nEND:VCARD\r\n";

// Frees room bytes of the full file system in the folder (args: folder, file, size, room), then
// replaces the file by size bytes and says what became of it: the error (or "saved"), the
// file's bytes in hex, and the folder's names.
QVIL_TEST_CHILD(WriteWholeOnAFullDisk)
{
    const QString folder = args.value(0);
    const qint64 room = args.value(3).toLongLong();
    if (room > 0) {
        QFile filler(folder + u"/filler"_qs);
        if (!filler.resize(filler.size() - room))
            return 2;
    }
    const auto written = platform::WriteWholeFile(
        folder + u'/' + args.value(1), QByteArray(args.value(2).toLongLong(), 'n'));
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 3;
    out.write((written ? u"saved"_qs : written.error()).toUtf8() + '\n');
    out.write(qvil::test::ReadFile(folder + u'/' + args.value(1)).toHex() + '\n');
    out.write(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).join(u' ').toUtf8());
    return 0;
}

class WholeFileTest : public qvil::test::WorldRootTest { };

TEST_F(WholeFileTest, AFullDiskKeepsTheFileWholeAndSaysSo)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString folder = RootPath(u"contacts"_qs);
    qvil::test::WriteFile(folder + u"/ann.vcf"_qs, kOld);
    struct Case {
        const char* what;
        qint64 size;
        qint64 room;
    };
    // Few bytes wait in a buffered file's buffer until its commit; many go to the disk at once;
    // more than the room left are written in part before the disk is full.
    for (const Case& c : { Case { "a few bytes", 10, 0 }, Case { "many bytes", 64 * 1024, 0 },
             Case { "more than the room left", 64 * 1024, 16 * 1024 } }) {
        SCOPED_TRACE(c.what);
        QProcess child;
        const QStringList command = qvil::test::OnAFullFileSystem(folder,
            qvil::test::ChildCommand(u"WriteWholeOnAFullDisk"_qs,
                { folder, u"ann.vcf"_qs, QString::number(c.size), QString::number(c.room) }));
        child.start(command.first(), command.mid(1));
        ASSERT_TRUE(child.waitForFinished(kChildTimeoutMs));
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QList<QByteArray> said = child.readAllStandardOutput().split('\n');
        ASSERT_EQ(said.size(), 3);
        EXPECT_EQ(said[0], "No space left on device");
        EXPECT_EQ(QByteArray::fromHex(said[1]), kOld);
        // No temporary file is left behind.
        EXPECT_EQ(said[2], "ann.vcf filler");
    }
    // The rest of the machine never saw the full file system.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { u"ann.vcf"_qs });
}

TEST_F(WholeFileTest, AReplacedFileKeepsItsPermissionsAndANewOneIsMade)
{
    const QString kept = RootPath(u"kept.txt"_qs);
    qvil::test::WriteFile(kept, kOld);
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    ASSERT_TRUE(platform::WriteWholeFile(kept, "new"));
    EXPECT_EQ(qvil::test::ReadFile(kept), "new");
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);

    const QString made = RootPath(u"made.txt"_qs);
    ASSERT_TRUE(platform::WriteWholeFile(made, ""));
    EXPECT_TRUE(QFileInfo(made).isFile());
    EXPECT_EQ(QFileInfo(made).size(), 0);
}

TEST_F(WholeFileTest, AStepThatFailsKeepsTheFileAndGivesTheSystemsReason)
{
    const QString path = RootPath(u"kept.txt"_qs);
    qvil::test::WriteFile(path, kOld);
    const auto refused = platform::WriteWholeFile(path, "new", [](int) {
        errno = EPERM;
        return false;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), u"Operation not permitted"_qs);
    EXPECT_EQ(qvil::test::ReadFile(path), kOld);
    EXPECT_EQ(QDir(Root()).entryList(QDir::Files | QDir::Hidden), QStringList { u"kept.txt"_qs });

    // A folder that is a file: nothing can be made in it.
    const auto nowhere = platform::WriteWholeFile(path + u"/inside.txt"_qs, "new");
    ASSERT_FALSE(nowhere);
    EXPECT_FALSE(nowhere.error().isEmpty());
    EXPECT_EQ(qvil::test::ReadFile(path), kOld);
}

} // namespace
