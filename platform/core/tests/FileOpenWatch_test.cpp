// An open of a watched file is told whenever it is asked, even when the opener has long read
// the file and ended.
#include "platform/core/FileOpenWatch.h"

#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QProcess>

namespace {

using FileOpenWatchTest = qvil::test::WorldRootTest;

TEST_F(FileOpenWatchTest, AnOpenByAnotherProcessIsToldAfterItEnded)
{
    const QString file = RootPath(u"copy.tif"_qs);
    qvil::test::WriteFile(file, "fax");
    platform::FileOpenWatch watch(file);
    ASSERT_EQ(watch.Opened(), std::optional<bool>(false));
    // A change of its mode is no open.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(watch.Opened(), std::optional<bool>(false));

    // A viewer that reads the file whole and ends.
    QProcess viewer;
    viewer.start(u"/bin/cat"_qs, { file });
    ASSERT_TRUE(viewer.waitForFinished(60000));
    ASSERT_EQ(viewer.readAllStandardOutput(), "fax");
    EXPECT_EQ(watch.Opened(), std::optional<bool>(true));
    EXPECT_EQ(watch.Opened(), std::optional<bool>(true)) << "told again at each question";

    platform::FileOpenWatch missing(RootPath(u"none.tif"_qs));
    EXPECT_EQ(missing.Opened(), std::nullopt);
}

} // namespace
