// The programs of one root meet in one place whatever the session they run in: a desktop
// session's runtime folder, another session's, or none (ssh, cron). A "sendnow" from another
// session reaches the engine that runs, and the tray's window is reached from there.
#include "entry/Jobcatch.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kSessionBoundMs = 120000;

// The engine's received images in its folder. The tray's repair of one writes a copy named
// "<image>_fixed.tif" beside it for a moment, then renames it over the image: not counted.
qsizetype ReceivedImages(const QDir& folder)
{
    const QStringList names = folder.entryList({ u"*.tif"_qs }, QDir::Files);
    return std::count_if(names.begin(), names.end(),
        [](const QString& name) { return !name.contains(u".tif_fixed"_qs); });
}

class SecondSessionTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        m_previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_desktop = RuntimeFolder(u"session-desktop"_qs);
        m_other = RuntimeFolder(u"session-other"_qs);
    }

    void TearDown() override
    {
        if (m_tray.state() != QProcess::NotRunning) {
            m_tray.kill();
            m_tray.waitForFinished(kSessionBoundMs);
        }
        m_control.reset();
        InstalledRootTest::TearDown();
        qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    }

    // A session's runtime folder: private to the user, as the system makes it.
    QString RuntimeFolder(const QString& name) const
    {
        const QString folder = RootPath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    }

    // The environment of a program started in a session with that runtime folder; none for a
    // null one, as under cron.
    static QProcessEnvironment Session(const QString& runtime)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"XDG_RUNTIME_DIR"_qs);
        if (!runtime.isNull())
            env.insert(u"XDG_RUNTIME_DIR"_qs, runtime);
        return env;
    }

    // Runs "sendnow" of the letter to 555-0102 in a session with that runtime folder and waits
    // for it; fails the test when it does not end.
    void SendNowIn(const QString& runtime, const QString& letter, QProcess& send) const
    {
        QProcessEnvironment env = Session(runtime);
        env.insert(u"QVIL_DIALOG_SCRIPT"_qs, RootPath(u"dialogs"_qs));
        send.setProcessEnvironment(env);
        send.start(platform::InstallDir() + u"/QvilWzrd"_qs,
            { u"sendnow;;Bob#;555-0102#;"_qs + letter + u'#' });
        ASSERT_TRUE(send.waitForFinished(kSessionBoundMs));
    }

    static std::vector<platform::ProcessId> Engines()
    {
        std::vector<platform::ProcessId> found;
        for (const platform::process::ProcessEntry& p : RootProcesses())
            if (p.name == QLatin1StringView(telvox::kServerProgram))
                found.push_back(p.pid);
        return found;
    }

    QByteArray m_previousRuntime;
    QString m_desktop;
    QString m_other;
    QProcess m_tray;
    platform::com::DispatchPtr m_control;
};

TEST_F(SecondSessionTest, ASendNowFromAnotherSessionReachesTheEngineThatRuns)
{
    // The engine runs for the desktop session: started by a control of a program there.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_desktop));
    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_qs);
    ASSERT_TRUE(control.has_value());
    m_control = *control;
    int received = 0;
    m_control->Events()->Advise([&](const platform::com::EventInfo& e,
                                    std::vector<platform::com::Variant>& a) {
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            ++received;
    });
    ASSERT_TRUE(PumpUntil([] { return Engines().size() == 1; }, kSessionBoundMs)) << Logs();
    const platform::ProcessId engine = Engines().front();

    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
        platform::ProgramVersionText());
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    const struct {
        const char* what;
        QString runtime;
    } sessions[] = {
        { "no runtime folder, as under cron or ssh without a login session", QString() },
        { "another session's runtime folder", m_other },
    };
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.what);
        const int before = received;
        QProcess send;
        ASSERT_NO_FATAL_FAILURE(SendNowIn(s.runtime, letter, send));
        EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString() << Logs();
        EXPECT_TRUE(PumpUntil([&] { return received == before + 1; }, kSessionBoundMs))
            << "the fax did not arrive" << Logs();
    }
    // One engine served them all: none was started beside it.
    EXPECT_EQ(Engines(), std::vector<platform::ProcessId> { engine });
    EXPECT_FALSE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Telvox4.log")
                     .contains("a server already runs"))
        << Logs();
}

TEST_F(SecondSessionTest, TheTraysWindowIsReachedFromAnotherSession)
{
    QProcessEnvironment desktop = Session(m_desktop);
    m_tray.setProcessEnvironment(desktop);
    m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, {});
    for (const QString& runtime : { QString(), m_other }) {
        SCOPED_TRACE(runtime.isNull() ? "no runtime folder" : "another session's");
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const qvil::test::WinCtlRun run = qvil::test::RunWinCtl({ u"--class"_qs,
            WmCopyDataCommand::kFormWindowClass, u"--caption"_qs, WmCopyDataCommand::kTrayCaption,
            u"--wait"_qs, u"60000"_qs, u"copydata"_qs, WmCopyDataCommand::kShowTrayIcon });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << Logs();
    }
}

// The root's record of its meeting place removed (a clean-up, a restore) while the tray and the
// engine run for the desktop session: a "sendnow" from another session, and then one from the
// desktop session, reach the engine that runs, and the record names its folder again.
TEST_F(SecondSessionTest, ARemovedRecordLeavesTheRunningEngineReachableFromEverySession)
{
    m_tray.setProcessEnvironment(Session(m_desktop));
    m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, {});
    // Removed once the session's programs have all started: the tray, its print watcher and the
    // engine.
    ASSERT_TRUE(PumpUntil(
        [] {
            return Engines().size() == 1
                && win::FindWindow(
                       WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption)
                != 0
                && win::FindWindow(QString::fromUtf16(Jobcatch::kWindowClass), QString()) != 0;
        },
        kSessionBoundMs))
        << Logs();
    const platform::ProcessId engine = Engines().front();
    const QString record = RootPath(u"run/SocketFolder.txt"_qs);
    const QByteArray meeting = qvil::test::ReadFile(record).trimmed();
    ASSERT_TRUE(meeting.startsWith(QByteArray(QFile::encodeName(m_desktop) + "/qvil-")))
        << meeting.data();
    ASSERT_TRUE(QFile::remove(record));

    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
        platform::ProgramVersionText());
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    const QDir received(telvox::DefaultReceivePath());
    const auto receivedCount = [&] { return ReceivedImages(received); };
    const struct {
        const char* what;
        QString runtime;
    } sessions[] = {
        { "another session's runtime folder", m_other },
        { "the desktop session's", m_desktop },
    };
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.what);
        const qsizetype before = receivedCount();
        QProcess send;
        ASSERT_NO_FATAL_FAILURE(SendNowIn(s.runtime, letter, send));
        EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString() << Logs();
        EXPECT_TRUE(PumpUntil([&] { return receivedCount() == before + 1; }, kSessionBoundMs))
            << "the fax did not arrive" << Logs();
        EXPECT_EQ(qvil::test::ReadFile(record).trimmed(), meeting);
    }
    EXPECT_EQ(Engines(), std::vector<platform::ProcessId> { engine });
}

// The root's socket folder removed, sockets and all, while the tray and the engine run (as a
// temporary-folder cleaner removes what it takes as left over): the running servers listen again
// where the record says, so a "sendnow" of that session or of another reaches the engine that
// runs, with nothing to end, and the tray's window is reached again.
TEST_F(SecondSessionTest, ASocketFolderRemovedUnderTheRunningServersIsMetAgain)
{
    m_tray.setProcessEnvironment(Session(m_desktop));
    m_tray.start(platform::InstallDir() + u"/Watchpost"_qs, {});
    ASSERT_TRUE(PumpUntil(
        [] {
            return Engines().size() == 1
                && win::FindWindow(
                       WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption)
                != 0
                && win::FindWindow(QString::fromUtf16(Jobcatch::kWindowClass), QString()) != 0;
        },
        kSessionBoundMs))
        << Logs();
    const platform::ProcessId engine = Engines().front();
    const QString record = RootPath(u"run/SocketFolder.txt"_qs);
    const QString meeting = QFile::decodeName(qvil::test::ReadFile(record).trimmed());
    ASSERT_TRUE(meeting.startsWith(m_desktop + u"/qvil-")) << meeting.toStdString();

    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
        platform::ProgramVersionText());
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    const QDir received(telvox::DefaultReceivePath());
    const auto receivedCount = [&] { return ReceivedImages(received); };
    const struct {
        const char* what;
        QString runtime;
    } sessions[] = {
        { "the desktop session's", m_desktop },
        { "no runtime folder, as under cron", QString() },
    };
    for (const auto& s : sessions) {
        SCOPED_TRACE(s.what);
        // Whether the cleaner's own removal of the folder succeeds depends on whether a server
        // listened there again before it came to the folder itself.
        QDir(meeting).removeRecursively();
        const qsizetype before = receivedCount();
        QProcess send;
        ASSERT_NO_FATAL_FAILURE(SendNowIn(s.runtime, letter, send));
        EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString() << Logs();
        EXPECT_TRUE(PumpUntil([&] { return receivedCount() == before + 1; }, kSessionBoundMs))
            << "the fax did not arrive" << Logs();
        EXPECT_EQ(QFile::decodeName(qvil::test::ReadFile(record).trimmed()), meeting);
        if (s.runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(s.runtime));
        const qvil::test::WinCtlRun run = qvil::test::RunWinCtl({ u"--class"_qs,
            WmCopyDataCommand::kFormWindowClass, u"--caption"_qs, WmCopyDataCommand::kTrayCaption,
            u"copydata"_qs, WmCopyDataCommand::kShowTrayIcon });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << Logs();
    }
    EXPECT_EQ(Engines(), std::vector<platform::ProcessId> { engine });
    // Each server tells where it listens again.
    const QStringList told
        = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"))
              .split(u"\r\n"_qs)
              .filter(u"was removed"_qs);
    for (const char* program : { "Telvox4", "Watchpost", "Jobcatch" }) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(told.filter(u'(' + QString::fromLatin1(program) + u'_').isEmpty())
            << told.join(u'\n').toStdString();
    }
}

// An engine that holds the root but listens where its programs no longer meet (one of an earlier
// version still running at an upgrade): the run says which socket it looked for and what to do.
TEST_F(SecondSessionTest, AnEngineListeningElsewhereIsToldWithTheSocketLookedFor)
{
    std::int32_t error = 0;
    const auto elsewhere = platform::kernel::NamedMutex::Create(
        QString::fromLatin1(telvox::kServerMutexName), true, &error);
    ASSERT_TRUE(elsewhere);
    ASSERT_EQ(error, 0);
    const auto socket = telvox::ServerSocketPath();
    ASSERT_TRUE(socket.has_value()) << socket.error().toStdString();
    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
        platform::ProgramVersionText());
    const QString letter = RootPath(u"letter.txt"_qs);
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    QProcess send;
    QProcessEnvironment env = Session(QString());
    env.insert(u"QVIL_DIALOG_SCRIPT"_qs, RootPath(u"dialogs"_qs));
    send.setProcessEnvironment(env);
    send.start(platform::InstallDir() + u"/QvilWzrd"_qs,
        { u"sendnow;;Bob#;555-0102#;"_qs + letter + u'#' });
    ASSERT_TRUE(send.waitForFinished(kSessionBoundMs));
    EXPECT_EQ(send.exitCode(), 1);
    const QString said = QString::fromUtf8(send.readAllStandardError());
    EXPECT_TRUE(said.contains(u"The fax engine does not answer: nothing answers at "_qs + *socket))
        << said.toStdString();
    EXPECT_TRUE(said.contains(u"end Telvox4 and try again"_qs)) << said.toStdString();
    EXPECT_TRUE(QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"))
                    .contains(u"nothing answers at "_qs + *socket))
        << Logs();
}

} // namespace
