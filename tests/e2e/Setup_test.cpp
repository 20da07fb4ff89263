#include "foundation/CWinReg.h"
#include "platform/core/WorldRoot.h"
#include "tests/support/WorldRootTest.h"

#include <QFileInfo>
#include <QProcess>

namespace {

using SetupTest = qvil::test::WorldRootTest;

int RunSetup(QByteArray* output)
{
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup", {});
    if (!setup.waitForFinished(30000))
        return -1;
    *output = setup.readAllStandardOutput() + setup.readAllStandardError();
    return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
}

TEST_F(SetupTest, WritesTheMachineValuesAndTheSpoolFolder)
{
    QByteArray output;
    ASSERT_EQ(RunSetup(&output), 0) << output.toStdString();

    CWinReg machine;
    ASSERT_TRUE(machine.InitForRead(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice")));
    EXPECT_EQ(machine.GetString(QStringLiteral("!PhoneFaxAPI"), {}), u"TELVOX");
    EXPECT_EQ(machine.GetString(QStringLiteral("DestDir"), {}), platform::InstallDir());
    EXPECT_FALSE(machine.GetString(QStringLiteral("Version"), {}).isEmpty());
    const QString spool = machine.GetString(QStringLiteral("QvilSpool"), {});
    EXPECT_TRUE(spool.startsWith(Root())) << spool.toStdString();
    EXPECT_TRUE(QFileInfo(spool).isDir());
    EXPECT_TRUE(output.contains("\"!PhoneFaxAPI\" = \"TELVOX\""));

    // Running it again changes nothing and succeeds.
    ASSERT_EQ(RunSetup(&output), 0) << output.toStdString();
    CWinReg again;
    ASSERT_TRUE(again.InitForRead(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice")));
    std::uint32_t keys = 0, values = 0;
    ASSERT_TRUE(again.QueryInfo(&keys, &values));
    EXPECT_EQ(values, 4u);
}

TEST_F(SetupTest, CorruptMachineHiveFailsClearlyAndIsKept)
{
    const QString hive = platform::RootFolderPath(platform::RootFolder::Registry) + u"/machine.db";
    const QByteArray garbage(8192, 'x');
    qvil::test::WriteFile(hive, garbage);
    QByteArray output;
    EXPECT_EQ(RunSetup(&output), 1);
    EXPECT_TRUE(output.contains("cannot open HKEY_LOCAL_MACHINE")) << output.toStdString();
    EXPECT_EQ(qvil::test::ReadFile(hive), garbage);
}

} // namespace
