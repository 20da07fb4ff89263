#include "foundation/CWinReg.h"
#include "foundation/mAppSettings.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/tray/Autostart.h"
#include "platform/tray/NotificationArea.h"
#include "platform/tray/SoundPlayer.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "service_library/Init.h"
#include "tests/support/SoundServer.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WorldRootTest.h"
#include "tray/TrayMenu.h"
#include "tray/frmInvisible.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <csignal>

namespace {

QStringList Lines(const QString& path)
{
    return QString::fromUtf8(qvil::test::ReadFile(path)).split(u'\n', Qt::SkipEmptyParts);
}

// Runs the staged tray in the test's world root and ends it afterwards.
class WatchpostTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // The tray's receive side is the service library's class, made from its module.
        ASSERT_EQ(qviloffice::WriteInitRegistration(), 0);
        // The trays of these tests never reach the desktop's notification service.
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void TearDown() override
    {
        if (const platform::ProcessId pid = TrayProcess(); pid != 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        if (!m_previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        WorldRootTest::TearDown();
    }

    QByteArray m_previousBus;

    static platform::Hwnd TrayWindow()
    {
        return platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    }

    static platform::ProcessId TrayProcess()
    {
        const auto info = platform::windows::GetWindowInfo(TrayWindow());
        return info ? info->process : 0;
    }

    static bool TrayMutexExists()
    {
        return platform::kernel::NamedMutex::Open(WmCopyDataCommand::kTrayMutex) != nullptr;
    }

    static QString TrayProgram() { return platform::InstallDir() + u"/Watchpost"; }

    static QStringList TrayRecord() { return Lines(platform::tray::RecordPath()); }
    static QStringList SoundRecord() { return Lines(platform::tray::SoundRecordPath()); }
};

TEST_F(WatchpostTest, TheMainProgramStartsTheTrayOnceAndASecondTrayLeavesAtOnce)
{
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowTrayIcon);
    const platform::ProcessId first = TrayProcess();
    ASSERT_NE(first, 0u) << "the tray's hidden window is there";
    EXPECT_EQ(TrayRecord(),
        (QStringList { QStringLiteral("add"), QStringLiteral("icon default.png"),
            QStringLiteral("tip QvilOffice") }));

    QProcess second;
    second.start(TrayProgram(), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(TrayProcess(), first);
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    EXPECT_EQ(TrayProcess(), first) << "a running tray is not started again";
    EXPECT_EQ(TrayRecord().count(QStringLiteral("add")), 1) << "never a second icon";

    // The end of the session runs the ordered shut-down: the icon goes, then the mutex.
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGTERM), 0);
    QDeadlineTimer deadline(20000);
    while (TrayMutexExists() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_FALSE(TrayMutexExists());
    EXPECT_EQ(TrayRecord().last(), QStringLiteral("remove"));
    EXPECT_EQ(TrayWindow(), 0u);
}

TEST_F(WatchpostTest, OfTraysStartedAtTheSameMomentOneStays)
{
    std::vector<std::unique_ptr<QProcess>> trays;
    for (int i = 0; i < 4; ++i) {
        trays.push_back(std::make_unique<QProcess>());
        trays.back()->start(TrayProgram(), {});
    }
    // Three give way and end; the one that stays shows its window.
    const auto ended = [&trays] {
        return std::count_if(trays.begin(), trays.end(),
            [](const auto& tray) { return tray->state() == QProcess::NotRunning; });
    };
    QDeadlineTimer deadline(60000);
    while ((ended() < 3 || TrayWindow() == 0) && !deadline.hasExpired())
        for (const auto& tray : trays)
            tray->waitForFinished(20);
    EXPECT_EQ(ended(), 3);
    ASSERT_NE(TrayWindow(), 0u);
    int running = 0;
    for (const auto& tray : trays)
        if (tray->state() == QProcess::Running) {
            ++running;
            EXPECT_EQ(static_cast<qint64>(TrayProcess()), tray->processId());
        }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(TrayRecord().count(QStringLiteral("add")), 1) << "one icon";
}

TEST_F(WatchpostTest, FaxEventsGiveTheirBalloonsSoundsAndIcons)
{
    const QString sounds = platform::InstallDir() + u"/Sounds/";
    for (int i = 1; i <= 6; ++i) {
        mConfig::SetFaxSoundEnabled(i, true);
        mConfig::SetFaxSoundWav(i, sounds + mConfig::GetFaxSoundName(i) + u".wav");
    }
    // A missing file plays nothing and is logged; the command still does the rest.
    mConfig::SetFaxSoundWav(3, sounds + u"Gone.wav");
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayWindow(), 0u);
    // The window is there before its icon: the start-up has run once it answers a command.
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));

    struct Case {
        const char* command;
        QStringList balloons; // new lines of the notification record, animation frames left out
        QStringList sounds;
        QStringList inTurn = {}; // balloons shown once the one on show has had its time
    };
    const Case cases[] = {
        { "OnFaxSent,3", { "balloon 1 Fax sent|Your fax has been sent." }, { "play Sent.wav" } },
        // Every balloon is on show its time: the next one waits its turn.
        { "OnFaxSentFailed,4", {}, {}, { "balloon 1 Fax not sent|Your fax could not be sent." } },
        // A failure's balloon stays its time: the next one waits its turn.
        { "OnFaxReceived,17", {}, { "play Recived.wav" },
            { "balloon 1 Fax received|A new fax has arrived. Click here to see it." } },
        // The received fax's balloon is read first: the next one waits its turn.
        { "onfaxreceivedfailed,18", {}, { "play RecivedFailed.wav" },
            { "balloon 1 Fax not received|A fax could not be received." } },
        { "OnFaxPending,5", {}, {} },
        { "ShowConsole ", {}, {} },
        { "ShowTrayIcon", {}, {} },
        { "OnFaxSent,", { "icon default.png" }, { "play Sent.wav" },
            { "balloon 1 Fax sent|Your fax has been sent." } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const qsizetype balloonsBefore = TrayRecord().size();
        const qsizetype soundsBefore = SoundRecord().size();
        ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QString::fromUtf8(c.command)));
        // The end of a balloon's time comes whenever it comes.
        const auto recorded = [&] {
            QStringList lines = TrayRecord().mid(balloonsBefore);
            lines.removeAll(QStringLiteral("icon received2.png"));
            lines.removeAll(QStringLiteral("end-balloon"));
            return lines;
        };
        QStringList balloons = recorded();
        const bool animated = balloons.removeAll(QStringLiteral("icon received1.png")) > 0;
        EXPECT_EQ(balloons, c.balloons);
        EXPECT_EQ(SoundRecord().mid(soundsBefore), c.sounds);
        if (!c.inTurn.isEmpty()) {
            const auto withoutFrames = [&] {
                QStringList lines = recorded();
                lines.removeAll(QStringLiteral("icon received1.png"));
                return lines;
            };
            const QDeadlineTimer turn(60000);
            while (withoutFrames() != c.balloons + c.inTurn && !turn.hasExpired())
                QThread::msleep(50);
            EXPECT_EQ(withoutFrames(), c.balloons + c.inTurn);
        }
        // Later frames may fall between any two commands; the first one comes with the fax.
        if (qstrcmp(c.command, "OnFaxReceived,17") == 0) {
            EXPECT_TRUE(animated) << "the received animation starts with its first frame";
        }
    }
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors.count("the sound cannot be played"), 1);
    EXPECT_TRUE(errors.contains("Gone.wav"));
    // This session has no sound server: the sounds are recorded, and the reason said once.
    EXPECT_EQ(errors.count("the session has no sound server"), 1) << errors.toStdString();
}

// On a desktop with sound, a fax that arrives is heard: the tray's sound reaches the session's
// sound server as a playback stream, and nothing is written to the record file.
TEST_F(WatchpostTest, AFaxThatArrivesIsHeardThroughTheSessionsSoundServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
        QVIL_SKIP_OR_FAIL("paplay is not installed");
    qvil::test::SoundServer server;
    if (server.Address().isEmpty())
        QVIL_SKIP_OR_FAIL(server.Why().toStdString());
    mConfig::SetFaxSoundEnabled(5, true);
    mConfig::SetFaxSoundWav(5, platform::InstallDir() + u"/Sounds/Recived.wav");
    QProcess tray;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server.Address());
    tray.setProcessEnvironment(environment);
    tray.start(TrayProgram(), {});
    ASSERT_TRUE(tray.waitForStarted(20000));
    const platform::Hwnd window
        = platform::windows::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
            WmCopyDataCommand::kTrayCaption, 30000, platform::windows::Visibility::Any,
            [&tray] { return tray.state() == QProcess::NotRunning; });
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,17")));
    const QByteArray told = server.WaitForPlayedStream(30000);
    EXPECT_TRUE(told.contains("'new' on sink-input")) << told.toStdString();
    EXPECT_TRUE(told.contains("'remove' on sink-input")) << told.toStdString();
    EXPECT_FALSE(SoundRecord().contains(QStringLiteral("play Recived.wav")));
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("sound")) << errors.toStdString();
    tray.terminate();
    ASSERT_TRUE(tray.waitForFinished(20000));
    EXPECT_EQ(tray.exitCode(), 0);
}

TEST_F(WatchpostTest, AnAccountToLogInToIsKeptForTheConsoleAndAnEmptyOneIsRefused)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayWindow(), 0u);
    auto stored = [] {
        return mAppSettings::GetSetting(QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"),
            QStringLiteral("InterfaxAccount"), QStringLiteral("-"));
    };
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("LoginInterfaxAccount,acct-7")));
    EXPECT_EQ(stored(), QStringLiteral("acct-7"));
    for (const char* command : { "LoginInterfaxAccount", "LoginInterfaxAccount," }) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QString::fromUtf8(command)));
        EXPECT_EQ(stored(), QStringLiteral("acct-7"));
    }
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors.count("LoginInterfaxAccount - no param"), 2);
}

TEST_F(WatchpostTest, AStartWithTheSessionOpensTheDesktopProgramOnceWhateverBlanksItsPathHolds)
{
    // An install folder of its own, with blanks and a quote in its path.
    const QString install = RootPath(QStringLiteral("my \"fax\" install"));
    ASSERT_TRUE(QDir().mkpath(install));
    for (const char* file :
        { "Watchpost", "English.lng", "Icons", "QvilOffice.so", "InternationalCallPrefixes.ini" })
        ASSERT_TRUE(QFile::link(platform::InstallDir() + u'/' + QLatin1StringView(file),
            install + u'/' + QLatin1StringView(file)));
    const QString started = RootPath(QStringLiteral("desktop-started.txt"));
    qvil::test::WriteFile(install + u"/QvilDesktop",
        "#!/bin/sh\necho \"$0|$#|$PWD\" >> '" + QFile::encodeName(started) + "'\n");
    ASSERT_TRUE(
        QFile::setPermissions(install + u"/QvilDesktop", QFile::ReadOwner | QFile::ExeOwner));
    auto setFlag = [](const char* name, int value) {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(reg.SetLong(QLatin1StringView(name), value));
    };
    auto flag = [](const char* name) {
        CWinReg reg;
        return reg.InitForRead(
                   CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"))
            ? reg.GetLong(QLatin1StringView(name), -1)
            : -1;
    };
    setFlag("QvilDesktop.FirstRun", 1);
    setFlag("Watchpost.FirstRun", 1);

    struct Case {
        const char* argument;
        int desktopStarts; // in all, after this start
    };
    const Case cases[] = { { "-STARTUP", 1 }, { "-startup -showconsole", 1 }, { "", 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess tray;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QVIL_INSTALL_DIR"), install);
        tray.setProcessEnvironment(environment);
        tray.start(install + u"/Watchpost", QStringList { QString::fromUtf8(c.argument) });
        ASSERT_TRUE(tray.waitForStarted(10000));
        QDeadlineTimer deadline(20000);
        while (TrayWindow() == 0 && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_NE(TrayWindow(), 0u);
        // The start-up has run once the window answers a command.
        ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));
        tray.terminate();
        ASSERT_TRUE(tray.waitForFinished(20000));
        // The desktop program writes its line on its own time.
        QDeadlineTimer written(20000);
        while (Lines(started).size() < c.desktopStarts && !written.hasExpired())
            QThread::msleep(20);
        EXPECT_EQ(Lines(started).size(), c.desktopStarts);
        EXPECT_EQ(flag("Watchpost.FirstRun"), 0);
        EXPECT_EQ(flag("QvilDesktop.FirstRun"), 1) << "the tray never writes it";
    }
    // Started from the tray's own folder, the session's: not the install folder.
    EXPECT_EQ(Lines(started).value(0),
        install + u"/QvilDesktop|0|" + QFileInfo(Root()).canonicalFilePath());
}

// The desktop window's Stop runs the main program's "stop" verb, which has the tray stop the
// engine's fax on the line. With no fax being sent there is nothing to stop: nothing is
// cancelled and no error line is written that nobody would read.
TEST_F(WatchpostTest, AStopWithNoFaxBeingSentCancelsNothingAndWritesNoErrorLine)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayWindow(), 0u);
    auto errors = [] { return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"); };
    // Another phone transport: the command does nothing.
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("StopTelvox")));
    EXPECT_FALSE(errors().contains("StopTelvox")) << errors().toStdString();
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(reg.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX")));
    }
    // What the set-up registers for the engine's control.
    ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
    // The tray's control starts the engine's server, which outlives the tray.
    const auto stopServer = qScopeGuard([] {
        telvox::EngineClient client;
        if (client.Connect(telvox::EngineClient::StartServer::No, 2000))
            (void)client.Request({ { QStringLiteral("op"), QStringLiteral("shutdown") } });
    });
    const QByteArray before = errors();
    // As the desktop window starts it; the verb ends once the tray has handled the command.
    QProcess stop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    stop.setProcessEnvironment(environment);
    stop.start(platform::InstallDir() + u"/QvilWzrd", { QStringLiteral("stop;") });
    ASSERT_TRUE(stop.waitForFinished(60000));
    EXPECT_EQ(stop.exitCode(), 0) << stop.readAllStandardError().toStdString();
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("StopTelvox")));
    EXPECT_EQ(errors().mid(before.size()).toStdString(), "");
    EXPECT_FALSE(errors().contains("cancel")) << "no cancel of a fax that is not there";
}

// The balloon of a fax the engine did not send names it, as the tray's other balloons name what
// they speak of: its subject and its recipient. A fax the engine does not know still gets the
// balloon, without a name.
TEST_F(WatchpostTest, TheFaxNotSentBalloonNamesTheFax)
{
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(reg.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX")));
    }
    ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
    const auto stopServer = qScopeGuard([] {
        telvox::EngineClient client;
        if (client.Connect(telvox::EngineClient::StartServer::No, 2000))
            (void)client.Request({ { QStringLiteral("op"), QStringLiteral("shutdown") } });
    });
    // A fax the engine holds, due next year.
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 200;
    page.bits.fill('\x33', page.BytesPerRow() * page.height);
    const QString document = RootPath(QStringLiteral("report.tif"));
    QString error;
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error)) << error.toStdString();
    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    const platform::com::DispatchPtr ctl = *control;
    const QDateTime later = QDateTime::currentDateTime().addYears(1);
    ASSERT_TRUE(ctl->Put(2, later.toString(QStringLiteral("MM-dd-yyyy"))).has_value());
    ASSERT_TRUE(ctl->Put(11, later.toString(QStringLiteral("HH:mm"))).has_value());
    ASSERT_TRUE(ctl->Put(3, document).has_value());
    ASSERT_TRUE(ctl->Put(5, QStringLiteral("5550199")).has_value());
    ASSERT_TRUE(ctl->Put(6, QStringLiteral("Bee")).has_value());
    ASSERT_TRUE(ctl->Put(10, QStringLiteral("Quarterly report")).has_value());
    const auto id = ctl->Call(42);
    ASSERT_TRUE(id.has_value());

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayWindow(), 0u);
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));
    const struct {
        QString command;
        QString balloon;
    } cases[] = {
        { u"OnFaxSentFailed,"_qs + QString::number(id->ToInt32().value_or(0)),
            u"balloon 1 Fax not sent|Your fax 'Quarterly report' to Bee (5550199) could not be "
            u"sent."_qs },
        { u"OnFaxSentFailed,99999"_qs, u"balloon 1 Fax not sent|Your fax could not be sent."_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const qsizetype before = TrayRecord().size();
        ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(c.command));
        // A balloon on show lets the next one wait its turn.
        QDeadlineTimer turn(60000);
        while (!TrayRecord().mid(before).contains(c.balloon) && !turn.hasExpired())
            QThread::msleep(50);
        EXPECT_TRUE(TrayRecord().mid(before).contains(c.balloon))
            << TrayRecord().mid(before).join(u'\n').toStdString();
    }
}

TEST_F(WatchpostTest, StartWithTheSessionWritesAndRemovesTheEntryAndTheRunValue)
{
    frmInvisible tray;
    const QString runKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    auto runValue = [&runKey] {
        CWinReg reg;
        return reg.InitForRead(CWinReg::HKEY_CURRENT_USER, runKey)
            ? reg.GetString(QStringLiteral("QvilOffice"), QStringLiteral("-"))
            : QStringLiteral("-");
    };
    const QString entry = platform::tray::AutostartFolder() + u"/QvilOffice.desktop";
    EXPECT_FALSE(tray.RunWithWindows());

    tray.SetRunWithWindows(true);
    EXPECT_TRUE(tray.RunWithWindows());
    EXPECT_EQ(runValue(), u'"' + TrayProgram() + u"\" -startup");
    const QByteArray exec = "\nExec="
        + platform::tray::DesktopExecLine(TrayProgram(), { QStringLiteral("-startup") }).toUtf8()
        + '\n';
    EXPECT_TRUE(qvil::test::ReadFile(entry).contains(exec));

    // An entry removed behind the program's back is no autostart.
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_FALSE(tray.RunWithWindows());
    tray.SetRunWithWindows(true);
    tray.SetRunWithWindows(false);
    EXPECT_FALSE(tray.RunWithWindows());
    EXPECT_EQ(runValue(), QStringLiteral("-"));
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(WatchpostTest, AFirstStartWhoseModemDetectionFailsLogsItAndStillRunsTheOtherSteps)
{
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
    // The engine is the phone transport, but its control is not registered on this machine.
    ASSERT_TRUE(machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX")));
    CWinReg user;
    ASSERT_TRUE(user.InitForWrite(
        CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
    ASSERT_TRUE(user.SetLong(QStringLiteral("Watchpost.FirstRun"), 1));

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayWindow(), 0u);
    // The start-up has run once the window answers a command.
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors.count("modem detection"), 1) << errors.toStdString();
    CWinReg read;
    ASSERT_TRUE(read.InitForRead(
        CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice")));
    EXPECT_EQ(read.GetLong(QStringLiteral("Watchpost.FirstRun"), -1), 0);
    EXPECT_EQ(TrayRecord().count(QStringLiteral("add")), 1) << "the tray runs on";
}

} // namespace

// The menu's two entries that take the icon away, chosen in the menu of an icon that sits in a
// real notification area: the tray goes on, or ends with the ordered shut-down, and never
// crashes inside the click that chose them.
TEST_F(WatchpostTest, HideThisIconAndExitInTheMenuOfARealTrayEndCleanly)
{
    qvil::test::VirtualDisplay display(qvil::test::VirtualDisplay::Tray::Panel);
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    namespace win = platform::windows;
    struct Case {
        const char* entry;
        bool endsTray;
    };
    const Case cases[] = { { "113", false }, { "114", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        QProcess tray;
        tray.setProcessEnvironment(display.Environment());
        tray.setProcessChannelMode(QProcess::ForwardedChannels);
        tray.start(TrayProgram(), {});
        ASSERT_TRUE(tray.waitForStarted(20000));
        const platform::Hwnd window = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
            WmCopyDataCommand::kTrayCaption, 30000, win::Visibility::Any,
            [&tray] { return tray.state() == QProcess::NotRunning; });
        ASSERT_NE(window, 0u);
        // The start-up has run once the window answers a command.
        ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));
        EXPECT_FALSE(TrayRecord().contains(QStringLiteral("add"))) << "the icon is in the panel";

        ASSERT_EQ(win::PostMessage(
                      window, platform::tray::kWmTrayIcon, 0, platform::tray::kRightButtonUp),
            0);
        const platform::Hwnd menu = win::WaitForWindow(TrayMenu::kMenuWindowClass, QString(), 20000,
            win::Visibility::Any, [&tray] { return tray.state() == QProcess::NotRunning; });
        ASSERT_NE(menu, 0u);
        auto caption = win::GetControlText(menu, QString::fromLatin1(c.entry));
        ASSERT_TRUE(caption.has_value());
        EXPECT_EQ(*caption, c.endsTray ? QStringLiteral("Exit") : QStringLiteral("Hide this icon"));
        // The start with the session is a check entry, off in a new root; a plain entry has no
        // check to read.
        EXPECT_EQ(
            win::GetControlCheck(menu, QStringLiteral("108")).value_or(-1), win::kBstUnchecked);
        EXPECT_FALSE(win::GetControlCheck(menu, QString::fromLatin1(c.entry)).has_value());
        ASSERT_TRUE(win::ClickControl(menu, QString::fromLatin1(c.entry)).has_value());
        if (c.endsTray) {
            const platform::Hwnd warning = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
                QStringLiteral("QvilOffice"), 20000, win::Visibility::Shown,
                [&tray] { return tray.state() == QProcess::NotRunning; });
            ASSERT_NE(warning, 0u);
            ASSERT_TRUE(win::ClickControl(warning, QStringLiteral("btnExit")).has_value());
            ASSERT_TRUE(tray.waitForFinished(20000));
        } else {
            ASSERT_TRUE(win::WaitForWindowEnd(menu, 20000));
            // The tray still answers, shows its icon again on request, and ends on the
            // session's end.
            ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));
            ASSERT_EQ(tray.state(), QProcess::Running);
            tray.terminate();
            ASSERT_TRUE(tray.waitForFinished(20000));
        }
        EXPECT_EQ(tray.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tray.exitCode(), 0);
        EXPECT_FALSE(TrayMutexExists());
        EXPECT_EQ(TrayWindow(), 0u);
    }
}

// Each entry of the menu, chosen by control message in a running tray, starts its verb of the
// main program through the tray's Init object (the main program here records its command line).
TEST_F(WatchpostTest, EachMenuEntryStartsItsVerbThroughTheInitObject)
{
    namespace win = platform::windows;
    const QString staged = platform::InstallDir();
    const QString install = RootPath(QStringLiteral("install"));
    ASSERT_TRUE(QDir().mkpath(install));
    const std::pair<QString, QString> links[] = {
        { staged + u"/Watchpost", QStringLiteral("Watchpost") },
        { staged + u"/QvilOffice.so", QStringLiteral("QvilOffice.so") },
        { staged + u"/English.lng", QStringLiteral("English.lng") },
        { staged + u"/InternationalCallPrefixes.ini",
            QStringLiteral("InternationalCallPrefixes.ini") },
        { staged + u"/Icons", QStringLiteral("Icons") },
        { staged + u"/lib", QStringLiteral("lib") },
        { QStringLiteral(QVIL_COMMAND_RECORDER), QStringLiteral("QvilWzrd") },
        { QStringLiteral(QVIL_COMMAND_RECORDER), QStringLiteral("QvilDesktop") },
        { QStringLiteral("/bin/true"), QStringLiteral("Jobcatch") },
    };
    for (const auto& [target, name] : links)
        ASSERT_TRUE(QFile::link(target, install + u'/' + name)) << name.toStdString();
    const QString recorded = RootPath(QStringLiteral("recorder/commands.txt"));

    QProcess tray;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QVIL_INSTALL_DIR"), install);
    tray.setProcessEnvironment(environment);
    tray.start(install + u"/Watchpost", {});
    ASSERT_TRUE(tray.waitForStarted(20000));
    const auto trayEnded = [&tray] { return tray.state() == QProcess::NotRunning; };
    const platform::Hwnd window = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
        WmCopyDataCommand::kTrayCaption, 30000, win::Visibility::Any, trayEnded);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));

    // The tray works in the session's folder (the root, where QVIL_ROOT names it), and so do
    // the programs it starts: none in the install folder.
    const QString folder = u'\t' + QFileInfo(Root()).canonicalFilePath();
    struct Row {
        const char* entry;
        const char* caption;
        QString started; // the main program's command line and working folder
    };
    const Row rows[] = {
        { "100", "New fax...", "new;;;;" + folder },
        { "101", "Fax desktop", folder },
        { "102", "Forwarding rules...", "fwdrules;" + folder },
        { "103", "Sender information...", "sender;;" + folder },
        { "104", "Cover pages...", "runcover;;" + folder },
        { "107", "Options...", "config;" + folder },
        { "109", "Help", "help;;" + folder },
        { "112", "About QvilOffice", "about;;" + folder },
    };
    qsizetype before = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        ASSERT_EQ(win::PostMessage(
                      window, platform::tray::kWmTrayIcon, 0, platform::tray::kRightButtonUp),
            0);
        const platform::Hwnd menu = win::WaitForWindow(
            TrayMenu::kMenuWindowClass, QString(), 20000, win::Visibility::Any, trayEnded);
        ASSERT_NE(menu, 0u);
        EXPECT_EQ(win::GetControlText(menu, QString::fromLatin1(row.entry)).value_or(QString()),
            QString::fromUtf8(row.caption));
        ASSERT_TRUE(win::ClickControl(menu, QString::fromLatin1(row.entry)).has_value());
        ASSERT_TRUE(win::WaitForWindowEnd(menu, 20000));
        // The started program writes its line on its own time.
        QDeadlineTimer written(30000);
        while (Lines(recorded).size() <= before && !written.hasExpired())
            QThread::msleep(20);
        const QStringList lines = Lines(recorded);
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.last(), row.started);
        before = lines.size();
    }
    // A dismissed menu starts nothing.
    ASSERT_EQ(
        win::PostMessage(window, platform::tray::kWmTrayIcon, 0, platform::tray::kRightButtonUp),
        0);
    const platform::Hwnd menu = win::WaitForWindow(
        TrayMenu::kMenuWindowClass, QString(), 20000, win::Visibility::Any, trayEnded);
    ASSERT_NE(menu, 0u);
    ASSERT_TRUE(win::CloseWindow(menu).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(menu, 20000));
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));
    EXPECT_EQ(Lines(recorded).size(), before);
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("ShowTrayMenu")) << errors.toStdString();
    tray.terminate();
    ASSERT_TRUE(tray.waitForFinished(20000));
    EXPECT_EQ(tray.exitCode(), 0);
}

// In a real notification area without a notification service: the icon is shown without a
// word on standard error, and the tray's own balloon goes at its time even while the pointer
// rests on it (Qt's own keeps it for good under the pointer).
TEST_F(WatchpostTest, TheTraysOwnBalloonGoesAtItsTimeUnderThePointerToo)
{
    qvil::test::VirtualDisplay display(qvil::test::VirtualDisplay::Tray::Panel);
    if (display.Display().isEmpty())
        QVIL_SKIP_OR_FAIL(display.Why().toStdString());
    QProcess tray;
    tray.setProcessEnvironment(display.Environment());
    tray.start(TrayProgram(), {});
    ASSERT_TRUE(tray.waitForStarted(20000));
    const auto trayEnded = [&tray] { return tray.state() == QProcess::NotRunning; };
    ASSERT_NE(
        platform::windows::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
            WmCopyDataCommand::kTrayCaption, 30000, platform::windows::Visibility::Any, trayEnded),
        0u);
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,17")));
    QDeadlineTimer shown(30000);
    while (display.ShownPopups().isEmpty() && !shown.hasExpired() && !trayEnded())
        QThread::msleep(20);
    const QList<QRect> popups = display.ShownPopups();
    ASSERT_EQ(popups.size(), 1) << "the balloon";
    display.MovePointer(popups.first().center());
    // Qt's own time ends under the pointer and keeps it; the tray's own time takes it away.
    QDeadlineTimer gone(60000);
    while (!display.ShownPopups().isEmpty() && !gone.hasExpired() && !trayEnded())
        QThread::msleep(50);
    EXPECT_TRUE(display.ShownPopups().isEmpty()) << "the balloon stays under the pointer";
    tray.terminate();
    ASSERT_TRUE(tray.waitForFinished(20000));
    const QByteArray errors = tray.readAllStandardError();
    EXPECT_FALSE(errors.contains("No Icon set")) << errors.toStdString();
}
