#include "foundation/SpoolFolderLock.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QProcess>

namespace {

using SpoolFolderLockTest = qvil::test::WorldRootTest;

// Holds the spool folder until its standard input closes.
QVIL_TEST_CHILD(spool_holder)
{
    SpoolFolderLock hold(args.value(0));
    fputs("held\n", stdout);
    fflush(stdout);
    char buffer[16];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}

TEST_F(SpoolFolderLockTest, CleanUpSkipsAFolderAnotherLiveProcessHolds)
{
    const QString spool = RootPath(QStringLiteral("spool/"));
    int runs = 0;
    const auto clean = [&] { ++runs; };

    {
        // This process's own holds never block its clean-up, and survive it.
        SpoolFolderLock mine(spool);
        SpoolFolderLock again(spool);
        EXPECT_TRUE(SpoolFolderLock::WhenUnused(spool, clean));
        EXPECT_TRUE(SpoolFolderLock::WhenUnused(spool, clean));
    }
    EXPECT_EQ(runs, 2);

    QStringList command = qvil::test::ChildCommand(QStringLiteral("spool_holder"), { spool });
    QProcess holder;
    holder.start(command.takeFirst(), command);
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    EXPECT_EQ(holder.readLine().trimmed(), "held");

    SpoolFolderLock mine(spool);
    EXPECT_FALSE(SpoolFolderLock::WhenUnused(spool, clean));
    EXPECT_FALSE(SpoolFolderLock::WhenUnused(RootPath(QStringLiteral("spool")), clean));
    EXPECT_TRUE(SpoolFolderLock::WhenUnused(RootPath(QStringLiteral("other")), clean));
    EXPECT_EQ(runs, 3);

    // A killed holder no longer counts.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_TRUE(SpoolFolderLock::WhenUnused(spool, clean));
    EXPECT_EQ(runs, 4);
}

} // namespace
