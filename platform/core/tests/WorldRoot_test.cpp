#include "platform/core/WorldRoot.h"

#include "platform/core/SpecialFolders.h"
#include "platform/core/WindowsVersion.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QFileInfo>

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
