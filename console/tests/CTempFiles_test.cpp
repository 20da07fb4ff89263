// The console's temporary copies: kept while a process holds them open, removed at the next
// clean-up or start, and never anything outside the temporary folders.
#include "console/CTempFiles.h"

#include "foundation/CWinReg.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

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
