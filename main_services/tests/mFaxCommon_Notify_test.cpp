/*
 * Sends text commands to a separate receiver process and checks what arrived from the record files
 * it writes under the test's root. RunAndNotifyFaxConsole starts a tray if none is up, waits for
 * its window and then sends; the two Notify functions only send to a window that is already there.
 * QVIL_RECEIVER_MODE picks how a receiver behaves and is inherited when the process starts, so a
 * test sets it before the start.
 */
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>

namespace {

// Runs the companion-window senders against the tray stand-in, linked as "Watchpost" into a
// temporary install folder of the test's own.
class CompanionWindowTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so its root is there while the
        // install folder and the records below it are in use.
        WorldRootTest::SetUp();
        const QString install = RootPath(QStringLiteral("install"));
        ASSERT_TRUE(QDir().mkpath(install));
        ASSERT_TRUE(QFile::link(QStringLiteral(QVIL_TRAY_RECEIVER), install + u"/Watchpost"));
        m_previousInstall = qgetenv("QVIL_INSTALL_DIR");
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
    }
    void TearDown() override
    {
        // The tray outlives its starter by design; the test ends it.
        for (const QByteArray& line : Record("starts.txt")) {
            bool ok = false;
            const int pid = line.toInt(&ok);
            // kill() takes 0 or a negative number as a whole group of processes, so only a
            // positive id read from a well-formed line may reach it.
            if (ok && pid > 0)
                ::kill(pid, SIGKILL);
        }
        // The environment belongs to the whole test process: a mode left set, also by a test that
        // stopped halfway, would change the trays of the next test.
        qunsetenv("QVIL_RECEIVER_MODE");
        qputenv("QVIL_INSTALL_DIR", m_previousInstall);
        WorldRootTest::TearDown();
    }

    QList<QByteArray> Record(const char* name) const
    {
        QList<QByteArray> lines
            = qvil::test::ReadFile(RootPath(u"receiver/" + QLatin1StringView(name))).split('\n');
        // Splitting leaves an empty item after the last newline, and one for an empty text.
        // Without this the record counts would be one too high.
        lines.removeAll(QByteArray());
        return lines;
    }

    static QByteArray ErrorsLog()
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    }

private:
    QByteArray m_previousInstall;
};

// A record reads receiver, byte count with the NUL, then the fields joined by "|".
// "ReloadOutbox,Phone" has 18 characters, so it is recorded as "tray 19 ReloadOutbox|Phone".
TEST_F(CompanionWindowTest, RunAndNotifyStartsTheTrayOnceAndSendsTheTextWithItsNul)
{
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);
    // The send returns after the handler ran, so the record is complete here.
    EXPECT_EQ(Record("commands.txt"), QList<QByteArray> { "tray 12 ShowConsole" });

    mFaxCommon::RunAndNotifyFaxConsole(QStringLiteral("StopTelvox"));
    EXPECT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ReloadOutbox,Phone")));
    EXPECT_EQ(Record("commands.txt"),
        (QList<QByteArray> {
            "tray 12 ShowConsole", "tray 11 StopTelvox", "tray 19 ReloadOutbox|Phone" }));
    EXPECT_EQ(Record("starts.txt").size(), 1) << "a running tray is not started again";
}

TEST_F(CompanionWindowTest, AnEmptyTextOnlyStartsTheTray)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    // The window is looked up right after the call, with no wait of the test's own: the call must
    // not return before the tray can be found.
    EXPECT_NE(platform::windows::FindWindow(
                  WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption),
        0u);
    EXPECT_EQ(Record("starts.txt").size(), 1);
    EXPECT_TRUE(Record("commands.txt").isEmpty());
}

TEST_F(CompanionWindowTest, ATrayEndingBeforeItsWindowIsStartedAgainAndGetsTheText)
{
    qputenv("QVIL_RECEIVER_MODE", "exit-before-window-once");
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);
    EXPECT_EQ(Record("exit.txt").size(), 1) << "the first tray took its mutex and ended";
    // One start for the tray that ended and one for the tray that took the text.
    EXPECT_EQ(Record("starts.txt").size(), 2);
    EXPECT_EQ(Record("commands.txt"), QList<QByteArray> { "tray 12 ShowConsole" });
}

TEST_F(CompanionWindowTest, ATrayThatNeverShowsItsWindowIsGivenUpWithALogLine)
{
    qputenv("QVIL_RECEIVER_MODE", "exit-before-window");
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);
    // Told by each tray's end, not by the bound a starting tray has to show its window.
    EXPECT_EQ(Record("exit.txt").size(), 3);
    // Starting again is bounded: after the third tray ends there is no fourth, and the text is
    // dropped with a line in the log.
    EXPECT_EQ(Record("starts.txt").size(), 3);
    EXPECT_TRUE(Record("commands.txt").isEmpty());
    const QByteArray errors = ErrorsLog();
    EXPECT_TRUE(errors.contains("the tray ended 3 times without showing its window"))
        << errors.toStdString();
    // Guards the way the end was noticed: giving up by the clock would also leave no command
    // behind, but only after a long wait.
    EXPECT_FALSE(errors.contains("in time"));
}

// A tray of another start holds the mutex and ends without its window (one that was killed
// and whose end is not over yet, one that failed at its start): a tray is started all the same.
TEST_F(CompanionWindowTest, AMutexWhoseHolderEndsWithoutAWindowStillGetsATrayStarted)
{
    qputenv("QVIL_RECEIVER_MODE", "exit-before-window");
    platform::ProcessId holder = 0;
    ASSERT_EQ(platform::process::StartProcess(
                  RootPath(QStringLiteral("install/Watchpost")), {}, {}, &holder),
        0);
    const QDeadlineTimer deadline(60000);
    // Without this wait the call below could run before the holder has the mutex, and the test
    // would cover only a plain first start.
    while (!platform::kernel::NamedMutex::Open(WmCopyDataCommand::kTrayMutex)) {
        ASSERT_FALSE(deadline.hasExpired()) << "the holder never took the mutex";
        QThread::msleep(10);
    }
    // The holder keeps the mode it inherited; the tray started from here on sees none and shows
    // its window.
    qunsetenv("QVIL_RECEIVER_MODE");
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);
    EXPECT_EQ(Record("exit.txt").size(), 1);
    // The holder and the tray that took its place; only the holder is in exit.txt.
    EXPECT_EQ(Record("starts.txt").size(), 2);
    EXPECT_EQ(Record("commands.txt"), QList<QByteArray> { "tray 12 ShowConsole" });
}

TEST_F(CompanionWindowTest, EveryCommandReachesItsReceiver)
{
    // In this mode the one receiver process also shows the desktop window, which is why starts.txt
    // still has a single line at the end.
    qputenv("QVIL_RECEIVER_MODE", "desktop");
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(mFaxCommon::FindZedOvizezaWindow(), 0u);
    struct Case {
        bool toDesktop;
        const char* text;
        const char* received;
    };
    // Each row gives the window, the text as sent and the fields as received. A comma inside free
    // text stays: "ReloadOutbox,Interfax,doe, jane" arrives as three fields, the last one "doe,
    // jane".
    const Case cases[] = {
        { false, "ShowConsole", "ShowConsole" },
        { false, "InterfaxAccountsChanged", "InterfaxAccountsChanged" },
        { false, "NewPhoneFaxesDetected", "NewPhoneFaxesDetected" },
        { false, "NewInterfaxFaxesDetected,jane", "NewInterfaxFaxesDetected|jane" },
        { false, "ReloadOutbox,Phone", "ReloadOutbox|Phone" },
        { false, "ReloadOutbox,Interfax,doe, jane", "ReloadOutbox|Interfax|doe, jane" },
        { false, "ShowNewFaxes", "ShowNewFaxes" },
        { false, "OnFaxReceived,17", "OnFaxReceived|17" },
        { false, "OnDerOroualReceived,R-1", "OnDerOroualReceived|R-1" },
        { false, "OnFaxReceivedFailed,17", "OnFaxReceivedFailed|17" },
        { false, "OnDerOroualReceivedFailed,R-2", "OnDerOroualReceivedFailed|R-2" },
        { false, "OnFaxPending,3", "OnFaxPending|3" },
        { false, "OnFaxSending,3", "OnFaxSending|3" },
        { false, "OnFaxSent,3", "OnFaxSent|3" },
        { false, "OnFaxSentFailed,3", "OnFaxSentFailed|3" },
        { false, "ShowTrayIcon", "ShowTrayIcon" },
        { false, "LoginInterfaxAccount,acct-1", "LoginInterfaxAccount|acct-1" },
        { false, "StopTelvox", "StopTelvox" },
        { true, "AddScan,/scans/FaxScan1, copy.bmp", "AddScan|/scans/FaxScan1, copy.bmp" },
        { true, "SetRecipientNumber,+1 555 0100", "SetRecipientNumber|+1 555 0100" },
        { true, "SetRecipientName,Smith, John", "SetRecipientName|Smith, John" },
        { true, "OnFaxReceived,17", "OnFaxReceived|17" },
        { true, "OnDerOroualReceived,R-1", "OnDerOroualReceived|R-1" },
        { true, "OnShowReceivedFax,17", "OnShowReceivedFax|17" },
        { true, "ClosePleaseWait", "ClosePleaseWait" },
        { true, "ClosePleaseWait,0", "ClosePleaseWait|0" },
        { true, "Mötley Crüe", "Mötley Crüe" },
    };
    QList<QByteArray> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_TRUE(
            c.toDesktop ? mFaxCommon::NotifyZedOvizeza(text) : mFaxCommon::NotifyFaxConsole(text));
        // The count is of UTF-8 bytes, not characters: "Mötley Crüe" has 11 characters, two of
        // them two bytes long, so 13 bytes and the NUL make 14.
        expected << QByteArray(c.toDesktop ? "desktop " : "tray ")
                + QByteArray::number(text.toUtf8().size() + 1) + ' ' + c.received;
    }
    // Compared once after the loop, so the order of arrival across both windows is checked as
    // well.
    EXPECT_EQ(Record("commands.txt"), expected);
    EXPECT_EQ(Record("starts.txt").size(), 1);
}

TEST_F(CompanionWindowTest, MalformedCommandsAreRefusedAndTheReceiverGoesOn)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    const platform::Hwnd tray = platform::windows::FindWindow(
        WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    ASSERT_NE(tray, 0u);
    struct Case {
        std::uint32_t dwData;
        QByteArray data;
    };
    // Each row breaks one rule: no closing NUL, a NUL inside, more bytes than the limit, and a
    // dwData other than 0.
    const Case cases[] = {
        { 0, QByteArray("ShowConsole") },
        { 0, QByteArray("Show\0Console", 13) },
        { 0, QByteArray(WmCopyDataCommand::kMaxCommandBytes + 10, 'a') + '\0' },
        { 7, QByteArray("ShowConsole", 12) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.left(20).toStdString());
        // Sent as raw bytes, because NotifyFaxConsole encodes its text first and could not produce
        // these. The receiver answers a refused command with 0.
        EXPECT_EQ(platform::windows::SendCopyData(tray, 0, c.dwData, c.data), 0);
    }
    // The same tray must still serve a good command after four bad ones.
    EXPECT_TRUE(mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kShowConsole));
    EXPECT_EQ(Record("commands.txt"),
        (QList<QByteArray> { "tray refused", "tray refused", "tray refused", "tray refused",
            "tray 12 ShowConsole" }));
    EXPECT_EQ(ErrorsLog().count("refused a command"), 4);
}

// A found window is all the sender reports: a receiver that ends before it answers does not
// turn the send into a failure; only a text that cannot be sent at all does.
TEST_F(CompanionWindowTest, AFoundWindowIsTrueWhateverTheReceiverDid)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_EQ(Record("starts.txt").size(), 1);
    // Length 12 carries the NUL inside the text into the QString; a text with a NUL cannot be
    // encoded, so nothing is sent.
    EXPECT_FALSE(mFaxCommon::NotifyFaxConsole(QString::fromUtf8("Show\0Console", 12)));
    EXPECT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("EndWithoutAnswer")));
    // Only the second text is on record, which shows that the first never reached the tray.
    EXPECT_EQ(Record("commands.txt"), QList<QByteArray> { "tray 17 EndWithoutAnswer" });
    EXPECT_EQ(ErrorsLog().count("the command cannot be sent"), 1);
}

TEST_F(CompanionWindowTest, AbsentReceiversAreNoFailure)
{
    // No tray was started in this test, so neither window exists. That is an ordinary state: the
    // result is false, and nothing is logged.
    EXPECT_FALSE(mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kShowConsole));
    EXPECT_FALSE(mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait")));
    EXPECT_EQ(mFaxCommon::FindZedOvizezaWindow(), 0u);
    EXPECT_TRUE(ErrorsLog().isEmpty());
    EXPECT_TRUE(Record("starts.txt").isEmpty()) << "the notify functions start nothing";
}

} // namespace
