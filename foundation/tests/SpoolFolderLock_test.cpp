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

// Takes its turn at the spool folder, saying when it waits and when the turn is its own, and
// keeps it until its standard input closes.
QVIL_TEST_CHILD(turn_taker)
{
    bool said = false;
    const bool turn = SpoolFolderTurn::Take(args.value(0), [&](qint64) {
        if (!said) {
            fputs("waiting\n", stdout);
            fflush(stdout);
            said = true;
        }
        return true;
    });
    fputs(turn ? "turn\n" : "no turn\n", stdout);
    fflush(stdout);
    char buffer[16];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}

class TurnTaker {
public:
    explicit TurnTaker(const QString& spool)
    {
        QStringList command = qvil::test::ChildCommand(QStringLiteral("turn_taker"), { spool });
        m_process.start(command.takeFirst(), command);
    }
    ~TurnTaker()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    QByteArray NextLine()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(30000))
                return "(nothing)";
        return m_process.readLine().trimmed();
    }
    bool HasSaid() const { return m_process.bytesAvailable() > 0; }
    void Finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }
    void Crash()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

TEST_F(SpoolFolderLockTest, RunsTakeTurnsInTheOrderTheyCame)
{
    const QString spool = RootPath(QStringLiteral("spool/"));
    TurnTaker first(spool);
    ASSERT_EQ(first.NextLine(), "turn");
    TurnTaker second(spool);
    ASSERT_EQ(second.NextLine(), "waiting");
    TurnTaker third(spool);
    ASSERT_EQ(third.NextLine(), "waiting");

    first.Finish();
    EXPECT_EQ(second.NextLine(), "turn");
    EXPECT_FALSE(third.HasSaid());

    // A run that crashes gives up its turn all the same.
    second.Crash();
    EXPECT_EQ(third.NextLine(), "turn");

    // This process comes after the third run and gives up when told to.
    int asked = 0;
    EXPECT_FALSE(SpoolFolderTurn::Take(spool, [&](qint64) { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
    third.Finish();
    EXPECT_TRUE(SpoolFolderTurn::Take(spool, [](qint64) { return false; }));
    // Its ticket is kept: a later run waits for this process.
    TurnTaker fourth(spool);
    EXPECT_EQ(fourth.NextLine(), "waiting");
}

} // namespace
