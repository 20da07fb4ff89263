// The fax monitor of the real tray during real calls over the virtual line from 5550101 to
// 5550102: it shows the call and hides after it, and its Stop cancels one fax or a broadcast.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"
#include "platform/tray/NotificationArea.h"
#include "platform/tray/SoundPlayer.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/SilentServer.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mTelvox.h"
#include "tray/mForms.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <functional>

namespace {

namespace win = platform::windows;
using platform::com::Variant;

constexpr int kTimeoutMs = 90000;
// A box that a click on Stop opens at once, the engine answering or not.
constexpr int kStopBoxTimeoutMs = 30000;
constexpr std::int32_t kLogSending = 1;
constexpr std::int32_t kLogFailed = 3;
constexpr std::int32_t kUserCancelled = 14;

struct EngineFax {
    std::int32_t id = 0;
    std::int32_t log = 0;
    std::int32_t statusIdx = 0;
};

class FaxMonitorTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        // Slower than real time: the test acts on the monitor while the call goes on.
        ASSERT_NO_FATAL_FAILURE(SetPace(0.5));
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(reg.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX")));
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
        const QString sounds = platform::InstallDir() + u"/Sounds/";
        for (int i = 1; i <= 6; ++i) {
            mConfig::SetFaxSoundEnabled(i, true);
            mConfig::SetFaxSoundWav(i, sounds + mConfig::GetFaxSoundName(i) + u".wav");
        }
    }

    void TearDown() override
    {
        const auto info = win::GetWindowInfo(TrayWindow());
        if (info)
            ::kill(static_cast<pid_t>(info->process), SIGKILL);
        telvox::StopEngineServer();
        if (!m_previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        WorldRootTest::TearDown();
    }

    static void SetPace(double pace)
    {
        auto config = telvox::ReadModemsConfig();
        ASSERT_TRUE(config.has_value());
        config->pace = pace;
        QString error;
        ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error)) << error.toStdString();
    }

    static platform::Hwnd TrayWindow()
    {
        return win::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    }

    static platform::Hwnd WaitForForm(const QString& caption)
    {
        return win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass), caption,
            kTimeoutMs, win::Visibility::Shown);
    }

    static bool WaitUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(kTimeoutMs);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }

    void StartTray()
    {
        mFaxCommon::RunAndNotifyFaxConsole(QString());
        ASSERT_NE(TrayWindow(), 0u);
    }

    // A fax from 5550101 to 5550102, to each of the recipients.
    void Send(int recipients, int pages = 2)
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 1100;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        for (int row = 0; row < page.height; row += 7)
            page.bits[row * page.BytesPerRow() + row % page.BytesPerRow()] = '\xF0';
        QString error;
        const QString document = RootPath(QStringLiteral("doc.tif"));
        ASSERT_TRUE(telvox::WriteFaxPages(
            document, std::vector<telvox::FaxPage>(static_cast<std::size_t>(pages), page), &error))
            << error.toStdString();
        TelvoxSendJob job;
        job.Document = document;
        for (int i = 0; i < recipients; ++i) {
            job.Numbers << QStringLiteral("5550102");
            job.Names << QStringLiteral("Bob %1").arg(i + 1);
        }
        job.TSID = QStringLiteral("5550101");
        ASSERT_TRUE(mTelvox::SendTelvox(job));
    }

    // Every fax still to be sent, being sent or failed, in the engine's order.
    std::vector<EngineFax> Outbox()
    {
        if (!m_ctl) {
            auto created = platform::com::CreateObject(QString::fromLatin1(telvox::kTelvoxProgId));
            if (!created)
                return {};
            m_ctl = *created;
        }
        (void)m_ctl->Put(28, Variant(QStringLiteral("LOG=8 or LOG=1 or LOG=2")));
        (void)m_ctl->Put(31, Variant(std::int16_t { 5 }));
        std::vector<EngineFax> faxes;
        auto count = m_ctl->Get(32);
        for (std::int32_t i = 0; count && i < count->ToInt32().value_or(0); ++i) {
            auto id = m_ctl->Get(63, { Variant(i) });
            auto fax = id ? m_ctl->Get(48, { *id }) : std::unexpected(id.error());
            if (!fax || !fax->ToObject())
                continue;
            const platform::com::DispatchPtr object = fax->ToObject();
            EngineFax f;
            f.id = id->ToInt32().value_or(0);
            auto number = [&object](platform::com::DispId member) {
                auto value = object->Get(member);
                return value ? value->ToInt32().value_or(0) : 0;
            };
            f.log = number(27);
            f.statusIdx = number(26);
            faxes.push_back(f);
        }
        std::sort(faxes.begin(), faxes.end(),
            [](const EngineFax& a, const EngineFax& b) { return a.id < b.id; });
        return faxes;
    }

    bool Cancelled(std::size_t index)
    {
        const std::vector<EngineFax> faxes = Outbox();
        return index < faxes.size() && faxes[index].log == kLogFailed
            && faxes[index].statusIdx == kUserCancelled;
    }

    // Presses Stop on the monitor and returns the stop dialog it opens.
    platform::Hwnd PressStop(platform::Hwnd monitor)
    {
        EXPECT_TRUE(win::ClickControl(monitor, QStringLiteral("btnCancel")).has_value());
        return WaitForForm(QStringLiteral("QvilOffice - Stop"));
    }

    static QStringList Lines(const QString& path)
    {
        return QString::fromUtf8(qvil::test::ReadFile(path)).split(u'\n', Qt::SkipEmptyParts);
    }

    QByteArray m_previousBus;
    platform::com::DispatchPtr m_ctl;
};

TEST_F(FaxMonitorTest, TheMonitorShowsTheCallAndHidesAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(SetPace(2));
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_NO_FATAL_FAILURE(Send(1, 1));
    const platform::Hwnd monitor = WaitForForm(QStringLiteral("Fax Monitor"));
    ASSERT_NE(monitor, 0u) << "the call shows the monitor";
    const auto elapsed = win::GetControlText(monitor, QStringLiteral("lblTimeElapsed"));
    ASSERT_TRUE(elapsed.has_value());
    EXPECT_TRUE(elapsed->startsWith(u"Time elapsed: 0")) << elapsed->toStdString();
    EXPECT_TRUE(win::GetControlText(monitor, QStringLiteral("txtDetails"))
                    .value_or(QString())
                    .contains(u"Files:"));
    // The answering modem's side of the call, as the monitor shows it while that side reports:
    // who sends, at the line's speed. (Stop stays: the fax on the line is this machine's own.)
    QString receiving;
    const QDeadlineTimer call(kTimeoutMs);
    while (receiving.isEmpty() && !call.hasExpired()) {
        const QString status
            = win::GetControlText(monitor, QStringLiteral("lblStatus")).value_or(QString());
        const QString details
            = win::GetControlText(monitor, QStringLiteral("txtDetails")).value_or(QString());
        if (status == u"Receiving" && details.contains(u"Remote FaxID:\t5550101"))
            receiving = details;
    }
    EXPECT_TRUE(receiving.contains(u"Speed:\t\t14400")) << receiving.toStdString();
    EXPECT_TRUE(win::WaitForWindowEnd(monitor, kTimeoutMs, win::WaitUntil::Hidden))
        << "the end of the call hides it";
    ASSERT_TRUE(WaitUntil([this] {
        const auto faxes = Outbox();
        return faxes.empty() || faxes.front().log == kLogFailed;
    }));
    EXPECT_TRUE(Outbox().empty()) << "the fax was sent, not cancelled";

    const QStringList sounds = Lines(platform::tray::SoundRecordPath());
    EXPECT_TRUE(sounds.contains(u"play " + mConfig::GetFaxSoundName(1) + u".wav"))
        << sounds.join(u'\n').toStdString();
    EXPECT_TRUE(sounds.contains(u"play " + mConfig::GetFaxSoundName(4) + u".wav"));
    const QStringList icons = Lines(platform::tray::RecordPath());
    EXPECT_TRUE(std::any_of(icons.begin(), icons.end(),
        [](const QString& line) { return line.startsWith(u"icon sending"); }));
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("frmTelvox")) << errors.toStdString();
}

// A tray started while a call goes on hears it from its middle: the monitor shows that call and
// hides after it, without the sounds of a call's start, which is over.
TEST_F(FaxMonitorTest, ATrayStartedDuringACallShowsThatCall)
{
    ASSERT_NO_FATAL_FAILURE(Send(1, 2));
    ASSERT_TRUE(WaitUntil([this] {
        const auto faxes = Outbox();
        return !faxes.empty() && faxes.front().log == kLogSending;
    })) << "the call starts";
    ASSERT_NO_FATAL_FAILURE(StartTray());
    const platform::Hwnd monitor = WaitForForm(QStringLiteral("Fax Monitor"));
    ASSERT_NE(monitor, 0u) << "the call on the line shows the monitor";
    EXPECT_TRUE(win::WaitForWindowEnd(monitor, kTimeoutMs, win::WaitUntil::Hidden))
        << "the end of the call hides it";
    ASSERT_TRUE(WaitUntil([this] { return Outbox().empty(); })) << "the fax was sent";
    const QStringList icons = Lines(platform::tray::RecordPath());
    EXPECT_TRUE(std::any_of(icons.begin(), icons.end(), [](const QString& line) {
        return line.startsWith(u"icon sending");
    })) << icons.join(u'\n').toStdString();
    const QStringList sounds = Lines(platform::tray::SoundRecordPath());
    for (const int start : { 1, 4 }) {
        EXPECT_FALSE(sounds.contains(u"play " + mConfig::GetFaxSoundName(start) + u".wav"))
            << sounds.join(u'\n').toStdString();
    }
}

// The engine killed in the middle of a call: the end of the call never comes from it, and the
// monitor shows that the call ended and why, with nothing left to stop; the icon's animation
// stops. (A call's sound is recorded as stopped only when stopped in the middle of a play, so it
// is not looked at here.) A request the monitor had on the way when the engine died starts it
// again, and the fax, pending again, goes out at once: that next call would show on the monitor
// as any call does and take the place of the end. So the modems no longer send by then; the
// running engine read them when its call started and goes on.
TEST_F(FaxMonitorTest, AnEngineKilledDuringTheCallEndsTheCallOnTheMonitor)
{
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_NO_FATAL_FAILURE(Send(1, 3));
    const platform::Hwnd monitor = WaitForForm(QStringLiteral("Fax Monitor"));
    ASSERT_NE(monitor, 0u) << "the call shows the monitor";
    // The pages are on the line: both ends of the call have started.
    ASSERT_TRUE(WaitUntil([&] {
        const QString status
            = win::GetControlText(monitor, QStringLiteral("lblStatus")).value_or(QString());
        return status == u"Sending" || status == u"Receiving";
    })) << win::GetControlText(monitor, QStringLiteral("lblStatus"))
               .value_or(QString())
               .toStdString();
    telvox::EngineClient client;
    ASSERT_TRUE(client.Connect(telvox::EngineClient::StartServer::No, kTimeoutMs));
    const auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
    ASSERT_TRUE(ping.has_value());
    const auto engine = static_cast<pid_t>(ping->value(QStringLiteral("pid")).toInteger());
    auto modems = telvox::ReadModemsConfig();
    ASSERT_TRUE(modems.has_value());
    for (telvox::VirtualModem& modem : modems->modems)
        modem.send = false;
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(*modems, &error)) << error.toStdString();
    const qsizetype iconsBefore = Lines(platform::tray::RecordPath()).size();
    platform::process::ProcessWatch end { static_cast<platform::ProcessId>(engine) };
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    ASSERT_EQ(end.Wait(kTimeoutMs), platform::process::kWaitObject0);

    // What the monitor shows, in one look: its status line and whether Stop can be pressed.
    const auto shown = [&] {
        QString status;
        bool stoppable = true;
        for (const win::ControlInfo& c :
            win::ListControls(monitor).value_or(std::vector<win::ControlInfo> {})) {
            if (c.name == u"lblStatus")
                status = c.text;
            else if (c.name == u"btnCancel")
                stoppable = c.enabled;
        }
        return std::make_pair(status, stoppable);
    };
    const auto ended
        = std::make_pair(QStringLiteral("The call ended: the fax engine stopped."), false);
    EXPECT_TRUE(WaitUntil([&] { return shown() == ended; }))
        << shown().first.toStdString() << (shown().second ? ", Stop enabled" : "");
    EXPECT_TRUE(
        Lines(platform::tray::RecordPath()).mid(iconsBefore).contains(u"icon default.png"_qs))
        << Lines(platform::tray::RecordPath()).mid(iconsBefore).join(u'\n').toStdString();
}

// The engine stopped (as "kill -STOP" stops it) during a call, while the console shows the
// fax in the outbox: Stop says in a box that the fax was not stopped, and why; and it is not,
// also once the engine goes on: the engine does not carry out the cancel it reads only then,
// and the fax is sent.
TEST_F(FaxMonitorTest, StopWhileTheEngineDoesNotAnswerSaysSoAndStopsNothingLater)
{
    const qvil::test::DrivingWindows driving;
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowConsole")));
    const platform::Hwnd console = WaitForForm(QStringLiteral("QvilOffice - Fax Console - Inbox"));
    ASSERT_NE(console, 0u);
    ASSERT_TRUE(win::SelectTreeNode(console, QStringLiteral("treFolders"), u"OUTBOX"_qs));
    ASSERT_NO_FATAL_FAILURE(Send(1, 3));
    const platform::Hwnd monitor = WaitForForm(QStringLiteral("Fax Monitor"));
    ASSERT_NE(monitor, 0u);
    ASSERT_TRUE(WaitUntil([&] {
        return win::GetControlText(monitor, QStringLiteral("lblStatus")).value_or(QString())
            == u"Sending";
    }));
    ASSERT_TRUE(WaitUntil([&] {
        return !win::GetListRows(console, QStringLiteral("lvItems(2)"))
                    .value_or(std::vector<win::ListRowInfo> {})
                    .empty();
    })) << "the outbox lists the fax";
    telvox::EngineClient client;
    ASSERT_TRUE(client.Connect(telvox::EngineClient::StartServer::No, kTimeoutMs));
    const auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
    ASSERT_TRUE(ping.has_value());
    const auto engine = static_cast<pid_t>(ping->value(QStringLiteral("pid")).toInteger());
    ASSERT_EQ(::kill(engine, SIGSTOP), 0);
    auto continueEngine = qScopeGuard([engine] { ::kill(engine, SIGCONT); });

    CLang tray;
    ASSERT_TRUE(tray.InitEx(QStringLiteral("Watchpost")));
    ASSERT_TRUE(win::ClickControl(monitor, QStringLiteral("btnCancel")).has_value());
    const auto box = [] {
        return win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
            QStringLiteral("QvilOffice"), kStopBoxTimeoutMs, win::Visibility::Shown);
    };
    platform::Hwnd shown = box();
    ASSERT_NE(shown, 0u) << "Stop said nothing";
    // The fax the console listed is known without the engine: the user is asked first.
    if (win::GetControlText(shown, QStringLiteral("lblMessage")).value_or(QString())
        == tray.Item(QStringLiteral("LID_CANCEL_FAX"))) {
        ASSERT_TRUE(win::ClickControl(shown, QStringLiteral("Yes")).has_value());
        ASSERT_TRUE(win::WaitForWindowEnd(shown, kTimeoutMs));
        shown = box();
    }
    EXPECT_NE(shown, 0u) << "Stop said nothing";
    if (shown != 0) {
        EXPECT_EQ(win::GetControlText(shown, QStringLiteral("lblMessage"))
                      .value_or(QString())
                      .toStdString(),
            tray.Item(QStringLiteral("LID_CANCEL_FAX_FAILED"),
                    u"The fax engine does not answer: its process %1 is stopped"_qs.arg(engine))
                .toStdString());
        ASSERT_TRUE(win::ClickControl(shown, QStringLiteral("OK")).has_value());
    }

    ASSERT_EQ(::kill(engine, SIGCONT), 0);
    continueEngine.dismiss();
    ASSERT_TRUE(WaitUntil([this] {
        const auto faxes = Outbox();
        return faxes.empty() || faxes.front().log == kLogFailed;
    }));
    EXPECT_TRUE(Outbox().empty()) << "the fax was cancelled after all";
}

// The engine hangs while its process runs (a server that takes requests and answers none): the
// tray waits on it no longer than a user would notice. Its start is not held, and when a call
// starts it asks once for what the call's status shows, and the monitor says why it shows
// nothing; the tray's window answers meanwhile.
TEST_F(FaxMonitorTest, AnEngineThatHangsHoldsTheTrayNoLongerThanAUserNotices)
{
    telvox::StopEngineServer();
    const auto socket = telvox::ServerSocketPath();
    ASSERT_TRUE(socket.has_value()) << socket.error().toStdString();
    qvil::test::SilentServer engine(*socket);
    ASSERT_TRUE(engine.Listening());
    const auto trayAnswers = [] {
        std::intptr_t answer = 0;
        return win::SendCopyData(TrayWindow(), 0, 0, QByteArray("ShowTrayIcon") + '\0', &answer)
            == 0;
    };
    ASSERT_NO_FATAL_FAILURE(StartTray());
    // Once it answers, the tray has made its start, the engine's controls subscribed.
    EXPECT_TRUE(trayAnswers()) << "the tray does not answer while the engine hangs";
    const auto devices = [&] { return engine.Requests().count(u"devices"_qs); };
    const qsizetype before = devices();
    engine.Emit({ { u"event"_qs, u"Status"_qs }, { u"device"_qs, 0 }, { u"state"_qs, 2 } });
    const platform::Hwnd monitor = WaitForForm(QStringLiteral("Fax Monitor"));
    EXPECT_NE(monitor, 0u) << "the monitor did not show; the engine was asked for the devices "
                           << devices() - before << " time(s)";
    EXPECT_EQ(devices() - before, 1) << "asked for each thing the monitor shows";
    EXPECT_EQ(
        win::GetControlText(monitor, QStringLiteral("lblStatus")).value_or(QString()).toStdString(),
        "The fax engine does not answer: it did not answer within 1 s");
    EXPECT_TRUE(trayAnswers()) << "the tray does not answer while the engine hangs";
    // Ended while the stand-in still listens: nothing the tray does at its end starts an engine.
    const auto info = win::GetWindowInfo(TrayWindow());
    ASSERT_TRUE(info.has_value());
    platform::process::ProcessWatch end(info->process);
    ::kill(static_cast<pid_t>(info->process), SIGKILL);
    EXPECT_EQ(end.Wait(kTimeoutMs), platform::process::kWaitObject0);
}

// The console's outbox follows a fax being sent: its Current Page goes on with the pages.
TEST_F(FaxMonitorTest, TheOutboxShowsThePageOnTheLine)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowConsole")));
    const platform::Hwnd console = WaitForForm(QStringLiteral("QvilOffice - Fax Console - Inbox"));
    ASSERT_NE(console, 0u);
    ASSERT_TRUE(win::SelectTreeNode(console, QStringLiteral("treFolders"), u"OUTBOX"_qs));
    const auto columns = win::GetListColumns(console, QStringLiteral("lvItems(2)"));
    ASSERT_TRUE(columns.has_value());
    const auto column = std::find_if(columns->begin(), columns->end(),
        [](const win::ListColumnInfo& c) { return c.key == u"CurrentPage"; });
    ASSERT_NE(column, columns->end());
    const auto index = column - columns->begin();
    ASSERT_NO_FATAL_FAILURE(Send(1, 3));
    // The page shown while the fax is still on the line; 0 once it is not.
    int shown = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = win::GetListRows(console, QStringLiteral("lvItems(2)"));
        for (const win::ListRowInfo& row : rows.value_or(std::vector<win::ListRowInfo> {}))
            shown = std::max(shown, row.cells.value(index).toInt());
        return shown >= 2 || Outbox().empty();
    }));
    EXPECT_GE(shown, 2) << "the outbox showed only the first page of the send";
}

TEST_F(FaxMonitorTest, AFirstStartAsksTheEngineToDetectTheModemsWithoutAnError)
{
    CWinReg user;
    ASSERT_TRUE(user.InitForWrite(
        CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
    ASSERT_TRUE(user.SetLong(QStringLiteral("Watchpost.FirstRun"), 1));
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowTrayIcon")));
    EXPECT_EQ(user.GetLong(QStringLiteral("Watchpost.FirstRun"), -1), 0);
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("modem detection")) << errors.toStdString();
}

TEST_F(FaxMonitorTest, TheStopDialogsCloseBoxCancelsNothingAndTerminateThisOneStopsOneFax)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_NO_FATAL_FAILURE(Send(3));
    const platform::Hwnd monitor = WaitForForm(QStringLiteral("Fax Monitor"));
    ASSERT_NE(monitor, 0u);
    ASSERT_EQ(Outbox().size(), 3u);

    platform::Hwnd stop = PressStop(monitor);
    ASSERT_NE(stop, 0u) << "a broadcast is asked with the three buttons";
    ASSERT_TRUE(win::CloseWindow(stop).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(stop, kTimeoutMs));
    EXPECT_EQ(Outbox().front().log, kLogSending) << "the close box is Cancel";
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(Cancelled(i)) << i;

    stop = PressStop(monitor);
    ASSERT_NE(stop, 0u);
    ASSERT_TRUE(win::ClickControl(stop, QStringLiteral("btnYes")).has_value());
    ASSERT_TRUE(WaitUntil([this] { return Cancelled(0); }));
    EXPECT_FALSE(Cancelled(1));
    EXPECT_FALSE(Cancelled(2));
}

TEST_F(FaxMonitorTest, TheStopCommandAsksAndTerminateAllStopsEveryFaxOfTheBroadcast)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    ASSERT_NO_FATAL_FAILURE(StartTray());
    ASSERT_NO_FATAL_FAILURE(Send(3));
    const platform::Hwnd monitor = WaitForForm(QStringLiteral("Fax Monitor"));
    ASSERT_NE(monitor, 0u);
    // The user hid the monitor; the suite's stop command shows it and presses Stop.
    ASSERT_TRUE(win::ClickControl(monitor, QStringLiteral("btnHide")).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(monitor, kTimeoutMs, win::WaitUntil::Hidden));
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("StopTelvox")));
    const platform::Hwnd stop = WaitForForm(QStringLiteral("QvilOffice - Stop"));
    ASSERT_NE(stop, 0u);
    EXPECT_TRUE(win::GetWindowInfo(monitor).value_or(win::WindowInfo {}).visible);
    EXPECT_EQ(win::GetControlText(stop, QStringLiteral("lblText")).value_or(QString()),
        QStringLiteral("QvilOffice is currently sending a fax. Do you want to terminate?"));
    ASSERT_TRUE(win::ClickControl(stop, QStringLiteral("btnAbort")).has_value());
    ASSERT_TRUE(WaitUntil([this] { return Cancelled(0) && Cancelled(1) && Cancelled(2); }));
    EXPECT_TRUE(win::WaitForWindowEnd(monitor, kTimeoutMs, win::WaitUntil::Hidden));
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("StopTelvox")) << errors.toStdString();
}

// Without a call on show (no monitor in this process), Stop cancels the fax the engine is
// sending: its control lists the faxes being sent (Log 1).
TEST_F(FaxMonitorTest, StopWithoutACallOnShowStopsTheFaxBeingSent)
{
    ASSERT_NO_FATAL_FAILURE(Send(1));
    ASSERT_TRUE(WaitUntil([this] {
        const std::vector<EngineFax> faxes = Outbox();
        return !faxes.empty() && faxes.front().log == kLogSending;
    }));
    ASSERT_FALSE(mForms::FaxMonitorShowsCall());
    mForms::StopTelvox();
    ASSERT_TRUE(WaitUntil([this] { return Cancelled(0); }));
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("StopTelvox")) << errors.toStdString();
}

} // namespace
