// A store of the root (the print spooler's, a registry hive) held by another program while a
// "sendnow" runs: a holder that is stopped fails the run at once and is named, one that keeps
// the store is waited for once, and nothing is blamed on the printer. A program stopped for a
// moment's hold of a table every program shares (the windows, the named objects) holds no run.
#include "foundation/mLogger.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/StoreHolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Far more than such a run takes; the runs mended here waited from 45 s to several minutes.
constexpr int kHeldStoreRunMs = 90000;

using HolderKind = qvil::test::StoreHolder::Kind;

class HeldStoreTest : public qvil::test::InstalledRootTest {
protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
            platform::ProgramVersionText());
        m_letter = RootPath(u"letter.txt"_qs);
        qvil::test::WriteFile(m_letter, "Dear Bob,\r\nhello.\r\n");
    }

    QString m_letter;
};

// The print spooler's store held by another program: a stopped one is not waited for, one that
// keeps the store alive is waited for once, its bound. The sendnow ends with the store's reason,
// which names the holder; the printer refused nothing, and no print helper was started to wait
// for the store again. Once the holder lets go, the next sendnow is sent.
TEST_F(HeldStoreTest, ASendNowMeetingTheSpoolersStoreHeldByAnotherProgramNamesIt)
{
    const struct {
        const char* name;
        HolderKind holder;
        const char* why;
    } kCases[] = {
        { "a program of the suite stopped inside its write", HolderKind::StoppedInItsWrite,
            "which is stopped" },
        { "a database shell in BEGIN EXCLUSIVE, stopped", HolderKind::StoppedShell,
            "which is stopped" },
        { "a database shell in BEGIN EXCLUSIVE that keeps it", HolderKind::Shell,
            "which did not let go of it within 15 s" },
    };
    const QString helperLog = mLogger::GetLogFolder() + u"/QvilPrintTo.log";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.holder != HolderKind::StoppedInItsWrite && !qvil::test::StoreHolder::ShellAvailable())
            continue;
        qvil::test::StoreHolder holder;
        QString why;
        ASSERT_TRUE(holder.Hold(c.holder, RootPath(u"spool/spooler.db"_qs), &why))
            << why.toStdString();
        const qsizetype helperLogged = qvil::test::ReadFile(helperLog).size();
        QProcess run;
        ASSERT_TRUE(SendNowToBob(run, m_letter, kHeldStoreRunMs)) << "the run did not end";
        const QString said = QString::fromUtf8(run.readAllStandardError());
        EXPECT_EQ(run.exitCode(), 1) << said.toStdString();
        EXPECT_TRUE(said.contains(
            u"the print spooler's store is held by process %1 (%2), %3"_qs.arg(holder.Pid())
                .arg(holder.ProgramName(), QLatin1String(c.why))))
            << said.toStdString();
        EXPECT_FALSE(said.contains(u"the printer refused"_qs)) << said.toStdString();
        const QByteArray helper = qvil::test::ReadFile(helperLog).mid(helperLogged);
        EXPECT_FALSE(helper.contains("letter.txt")) << helper.toStdString();

        ASSERT_TRUE(holder.LetGo());
        QProcess next;
        ASSERT_TRUE(SendNowToBob(next, m_letter, kHeldStoreRunMs)) << "the run did not end";
        EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
    }
}

// The user hive kept by a live program for longer than a run: the sendnow waits for it once,
// sends its fax, and says once, on standard error, what it could not store and why, naming the
// holder; it does not wait again at each of its writes.
TEST_F(HeldStoreTest, ASendNowMeetingAHiveKeptByAHungProgramWaitsOnceAndSaysWhatItCouldNotStore)
{
    if (!qvil::test::StoreHolder::ShellAvailable())
        GTEST_SKIP() << "no python3 to hold the hive";
    qvil::test::StoreHolder holder;
    QString why;
    ASSERT_TRUE(holder.Hold(HolderKind::Shell, RootPath(u"registry/user.db"_qs), &why))
        << why.toStdString();
    QProcess run;
    ASSERT_TRUE(SendNowToBob(run, m_letter, kHeldStoreRunMs))
        << "the run did not end: it waited for the hive at each write";
    const QString said = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    const QStringList lines = said.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << said.toStdString();
    EXPECT_TRUE(lines.first().contains(u"could not be stored"_qs)) << said.toStdString();
    EXPECT_TRUE(lines.first().contains(u"the registry is held by process %1 (%2), which did not "
                                       "let go of it within 15 s"_qs.arg(holder.Pid())
                                           .arg(holder.ProgramName())))
        << said.toStdString();
    ASSERT_TRUE(holder.LetGo());
    EXPECT_TRUE(qvil::test::PumpUntil(
        [] { return qvil::test::EngineFaxesByName().value(u"Bob"_qs).size() == 1; }, 60000))
        << "the run's fax was not handed to the engine";
}

// Every program takes the window table's and the named objects' folder locks for a moment to
// list a window or make an object; one stopped in that moment (kill -STOP, a debugger) held
// every later program of the root: a sendnow hung there for good. It is sent past it.
TEST_F(HeldStoreTest, ASendNowPastAProgramStoppedInASharedTablesLockIsSent)
{
    const QString run = platform::RootFolderPath(platform::RootFolder::Run);
    const struct {
        const char* name;
        QString lock;
    } kCases[] = {
        { "the window table", run + u"/windows/.lock"_qs },
        { "the named objects", run + u"/kernel/.lock"_qs },
    };
    int sent = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        qvil::test::StoreHolder holder;
        QString why;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.lock).path()));
        ASSERT_TRUE(holder.Hold(HolderKind::StoppedInItsLock, c.lock, &why)) << why.toStdString();
        QProcess send;
        ASSERT_TRUE(SendNowToBob(send, m_letter, kHeldStoreRunMs))
            << "the run did not end: it waited for the stopped holder" << Logs();
        EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
        ++sent;
        EXPECT_TRUE(qvil::test::PumpUntil(
            [&] { return qvil::test::EngineFaxesByName().value(u"Bob"_qs).size() == sent; }, 60000))
            << "the run's fax was not handed to the engine" << Logs();
    }
}

} // namespace
