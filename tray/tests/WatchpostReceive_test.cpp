// A fax over the virtual line while the real tray runs: the tray hosts the receive side and
// announces the fax sent and the fax received; a fax that came while it was down is handled
// when it starts again.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "outside/outlook/MimeMessage.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/tray/NotificationArea.h"
#include "platform/tray/SoundPlayer.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mMSFax.h"
#include "transports/mTelvox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <csignal>
#include <functional>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

class WatchpostReceiveTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
        mConfig::SetImport2DiskEnabled(true);
        mConfig::SetFaxInboxPath(RootPath(QStringLiteral("FaxInbox")));
        mConfig::SetFaxSentPath(RootPath(QStringLiteral("FaxSent")));
    }

    void TearDown() override
    {
        const auto info = platform::windows::GetWindowInfo(platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption));
        if (info)
            ::kill(static_cast<pid_t>(info->process), SIGKILL);
        telvox::StopEngineServer();
        if (!m_previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        WorldRootTest::TearDown();
    }

    static bool WaitUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }

    static QStringList Balloons() { return qvil::test::RecordedBalloons(); }

    static platform::ProcessId TrayProcess()
    {
        const auto info = platform::windows::GetWindowInfo(platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption));
        return info ? info->process : 0;
    }

    // A one-page fax image; "" (the test failed) when it cannot be written.
    QString OnePageDocument()
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        page.bits[1000] = '\xFF';
        QString error;
        const QString document = RootPath(QStringLiteral("doc.tif"));
        if (!telvox::WriteFaxPages(document, { page }, &error)) {
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        return document;
    }

    // A one-page fax from 5550101, to nobody yet.
    void OnePageJob(TelvoxSendJob& job)
    {
        const QString document = OnePageDocument();
        ASSERT_FALSE(document.isEmpty());
        job.Document = document;
        job.Numbers = { QString() };
        job.Names = { QString() };
        job.TSID = QStringLiteral("5550101");
    }

    // A one-page fax from 5550101 to 5550102 (or number) through the engine, once for each
    // recipient.
    void SendFax(int recipients = 1, const QString& number = QStringLiteral("5550102"))
    {
        TelvoxSendJob job;
        ASSERT_NO_FATAL_FAILURE(OnePageJob(job));
        for (int i = 0; i < recipients; ++i) {
            job.Numbers << number;
            job.Names << QStringLiteral("Bob %1").arg(i + 1);
        }
        ASSERT_TRUE(mTelvox::SendTelvox(job));
    }

    // The tray's log lines that say what; the test's own look at the base logs as well.
    static int TrayLines(const QByteArray& log, const char* what)
    {
        int n = 0;
        for (const QByteArray& line : log.split('\n'))
            n += line.contains("(Watchpost_") && line.contains(what) ? 1 : 0;
        return n;
    }

    // How many faxes of the engine a list holds (2 sent, 4 received, 5 those of the query).
    int EngineCount(std::int16_t log, const QString& query = QString())
    {
        if (!m_ctl)
            m_ctl = platform::com::CreateObject(QString::fromLatin1(telvox::kTelvoxProgId))
                        .value_or(nullptr);
        if (!m_ctl || !m_ctl->Put(28, query) || !m_ctl->Put(31, log))
            return -1;
        auto count = m_ctl->Get(32);
        return count ? count->ToInt32().value_or(-1) : -1;
    }

    static std::size_t Records(std::int32_t folder)
    {
        CBase base;
        if (!base.Init())
            return 0;
        std::size_t count = 0;
        for (const CBaseItem& item : base.NewEnum())
            count += item.nFolder == folder ? 1 : 0;
        return count;
    }

    // The root as it is before the mail store is set up: no mail program registered.
    static void TakeAwayMailProgram()
    {
        CWinReg classes;
        ASSERT_TRUE(classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, QString(), false));
        ASSERT_TRUE(classes.DeleteKeyRec(QStringLiteral("Outlook.Application")));
    }

    // The mail store set up by the real set-up, sending through the test's SMTP receiver.
    static void SetUpMailStore(const qvil::test::SmtpReceiver& smtp)
    {
        QProcess setup;
        setup.start(platform::InstallDir() + u"/QvilSetup",
            { QStringLiteral("--mail-store"),
                QStringLiteral("--smtp=127.0.0.1:%1").arg(smtp.Port()),
                QStringLiteral("--mail-address=fax@qvil.test") });
        ASSERT_TRUE(setup.waitForFinished(60000));
        ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    }

    // Forwarding on, with one rule that sends every fax to address.
    static void ForwardAllTo(const QString& name, const QString& address)
    {
        FwdRule rule;
        rule.Key = QStringLiteral("1");
        rule.Name = u"All to "_qs + name;
        rule.Enabled = true;
        rule.FromAll = true;
        rule.To = { FwdRecipient { name, address } };
        ASSERT_TRUE(mFwdRule::SaveFwdRules({ rule }));
        mFwdRule::SetFwdRulesEnabled(true);
    }

    static int ErrorLines(const char* what)
    {
        int n = 0;
        for (const QByteArray& line :
            qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").split('\n'))
            n += line.contains(what) ? 1 : 0;
        return n;
    }

    static qsizetype ReceivedBalloons()
    {
        return Balloons().filter(QStringLiteral("balloon 1 Fax received|")).size();
    }

    // Starts the tray and has it hear a first fax whole (its receipt and its send): its process.
    platform::ProcessId TrayThatHeardAFax()
    {
        mFaxCommon::RunAndNotifyFaxConsole(QString());
        const platform::ProcessId tray = TrayProcess();
        if (tray == 0) {
            ADD_FAILURE() << "no tray";
            return 0;
        }
        SendFax();
        if (!WaitUntil(
                [] { return Records(1) == 1 && Records(2) == 1 && ReceivedBalloons() == 1; }))
            ADD_FAILURE() << "the tray did not hear the first fax "
                          << Balloons().join(u'\n').toStdString();
        return tray;
    }

    // The engine server's process; 0 when none answers.
    static platform::ProcessId EngineProcess()
    {
        telvox::EngineClient client;
        if (!client.Connect(telvox::EngineClient::StartServer::No, 10000))
            return 0;
        const auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
        return ping ? platform::ProcessId(ping->value(QStringLiteral("pid")).toInteger()) : 0;
    }

    // The lines of the tray's own log that hold what.
    static qsizetype TrayLogLines(const char* what)
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log").count(what);
    }

    // The faxes copied to the disk folder of received faxes.
    qsizetype InboxCopies() const
    {
        return QDir(RootPath(u"FaxInbox"_qs)).entryList({ u"*.tif"_qs }, QDir::Files).size();
    }

    static std::string ErrorsText()
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    }

    // Sends a fax that is received; the "Fax not printed" balloon that comes for it, once the
    // fax is filed ("" and a failure when none came).
    QString NotPrintedBalloonOfTheNextFax()
    {
        const auto notPrinted = [] { return Balloons().filter(u"Fax not printed|"_qs); };
        const std::size_t received = Records(1);
        const qsizetype before = notPrinted().size();
        SendFax();
        if (!WaitUntil(
                [&] { return Records(1) == received + 1 && notPrinted().size() == before + 1; })) {
            ADD_FAILURE() << Balloons().join(u'\n').toStdString() << "\n" << ErrorsText();
            return {};
        }
        return notPrinted().constLast();
    }

    static QStringList NotSent() { return Balloons().filter(u"balloon 1 Fax not sent|"_qs); }

    // How many failures "Fax not sent" balloons tell: one each, or the count they give.
    static int FailuresIn(const QStringList& balloons)
    {
        static const QRegularExpression many(u"\\|(\\d+) of your faxes could not be sent"_qs);
        int n = 0;
        for (const QString& balloon : balloons) {
            const auto found = many.match(balloon);
            n += found.hasMatch() ? found.captured(1).toInt() : 1;
        }
        return n;
    }

    // A road's failures recorded as told (the record the next tray goes by): the engine's, or
    // the fax service's ("FaxService").
    static QStringList ToldFailures(const QString& road = u"Telvox"_qs)
    {
        CWinReg reg;
        if (!reg.InitForRead(
                CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice\\"_qs + road))
            return {};
        return reg.GetLongString(u"SendFailuresTold"_qs).split(u',', Qt::SkipEmptyParts);
    }

    // The fax service as the phone transport; the test stops its server at its end.
    static void UseFaxService()
    {
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("MSFAX")));
        msfax::RegisterFaxServiceClasses();
    }

    // The notification area's record, one line a call, without the icon's changes.
    static QStringList TrayRecordWithoutIcons()
    {
        QStringList lines;
        for (const QString& line :
            QString::fromUtf8(qvil::test::ReadFile(platform::tray::RecordPath()))
                .split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(u"icon "))
                lines << line;
        return lines;
    }

    // Ends the tray as the session's end does, and waits until it has ended.
    static void EndTray(platform::ProcessId tray)
    {
        ASSERT_EQ(::kill(static_cast<pid_t>(tray), SIGTERM), 0);
        ASSERT_TRUE(WaitUntil([tray] { return !platform::process::ProcessRuns(tray); }));
    }

    // The received faxes the tray was told of: one for each fax's own notice, the count for a
    // notice of several (the catch-up's line gives it).
    static int AnnouncedReceived()
    {
        static const QRegularExpression several(
            u"mCatchUp\\.CatchUp: (\\d+) fax\\(es\\) received"_qs);
        int n = 0;
        const QString log
            = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log"));
        for (const QString& line : log.split(u'\n')) {
            if (line.trimmed().endsWith(u"WM_COPYDATA: OnFaxReceived"_qs))
                ++n;
            else if (const auto found = several.match(line);
                     found.hasMatch() && found.captured(1).toInt() > 1)
                n += found.captured(1).toInt();
        }
        return n;
    }

    // The lines of the tray's notification record that are exactly line.
    static qsizetype TrayRecordLines(const QString& line)
    {
        return QString::fromUtf8(qvil::test::ReadFile(platform::tray::RecordPath()))
            .split(u'\n')
            .count(line);
    }

    static std::string TrayLogTail()
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log")
            .right(8000)
            .toStdString();
    }

    static inline const QString kUnheardTip = u"QvilOffice: the fax engine does not answer"_qs;
    static inline const QString kHeardTip = u"QvilOffice"_qs;

    QByteArray m_previousBus;
    platform::com::DispatchPtr m_ctl;
};

TEST_F(WatchpostReceiveTest, AFaxFrom5550101To5550102IsAnnouncedSentAndReceivedAndFiledOnce)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(platform::windows::FindWindow(
                  WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption),
        0u);

    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    page.bits[1000] = '\xFF';
    QString error;
    const QString document = RootPath(QStringLiteral("doc.tif"));
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error));
    TelvoxSendJob job;
    job.Document = document;
    job.Numbers = { QString(), QStringLiteral("5550102") };
    job.Names = { QString(), QStringLiteral("Bob") };
    job.TSID = QStringLiteral("5550101");
    ASSERT_TRUE(mTelvox::SendTelvox(job));

    ASSERT_TRUE(WaitUntil([] {
        return Records(1) == 1 && Records(2) == 1 && Balloons().size() >= 2;
    })) << "received "
        << Records(1) << ", sent " << Records(2) << ", balloons "
        << Balloons().join(u'\n').toStdString();
    QStringList balloons = Balloons();
    balloons.sort();
    EXPECT_EQ(balloons,
        (QStringList {
            QStringLiteral("balloon 1 Fax received|A new fax has arrived. Click here to see it."),
            QStringLiteral("balloon 1 Fax sent|Your fax has been sent.") }));
    // Every text the receive side needs is in the tray's own part of the language file.
    EXPECT_EQ(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"), QByteArray());
}

// The engine ended under the running tray (an idle end, "end Telvox4 and try again") and
// started again by a send: the tray hears of the next received fax, as it heard of the first.
TEST_F(WatchpostReceiveTest, AnEngineStartedAgainUnderTheRunningTrayIsHeard)
{
    const auto received = [] { return ReceivedBalloons(); };
    // Everything of the first fax heard, so the tray asks the engine nothing more when it ends.
    const platform::ProcessId tray = TrayThatHeardAFax();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitUntil([] { return Balloons().size() == 2; }))
        << Balloons().join(u'\n').toStdString();

    telvox::StopEngineServer();
    ASSERT_EQ(
        platform::kernel::NamedMutex::Open(QString::fromLatin1(telvox::kServerMutexName)), nullptr)
        << "the engine did not end";
    ASSERT_NO_FATAL_FAILURE(SendFax());
    EXPECT_TRUE(WaitUntil([&] { return Records(1) == 2 && received() == 2; }))
        << "records " << Records(1) << ", balloons " << Balloons().join(u'\n').toStdString() << "\n"
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    // The copy comes after the fax's balloon.
    EXPECT_TRUE(WaitUntil([&] { return InboxCopies() == 2; }))
        << "both faxes are copied to the disk folder";
    EXPECT_EQ(TrayProcess(), tray) << "the same tray heard both";
}

// The engine ended under the running tray at each moment of its work (idle, on a call, while a
// fax is handed over to it, while it receives) and started again by another program, many
// times: the tray hears every next engine, and each fax the engines received is recorded, filed
// and announced once. In half the rounds the tray is busy (stopped) while the engine ends, so it
// looks for the next engine only once that one runs; at a hand-over that next engine is found
// stopped (it takes no subscription, and the tray says on its icon that it does not hear it) and
// is killed in turn before a third one starts.
TEST_F(WatchpostReceiveTest, ATrayHearsEveryEngineThatStartsAfterOneEnded)
{
    // The line's pace, read at each call's start: a call the engine is ended in the middle of
    // lasts about a second, the others as long as the machine needs.
    const auto pace = [](double pace) {
        QString error;
        auto line = telvox::ReadModemsConfig();
        ASSERT_TRUE(line.has_value());
        line->pace = pace;
        ASSERT_TRUE(telvox::WriteModemsConfig(*line, &error)) << error.toStdString();
    };
    const platform::ProcessId tray = TrayThatHeardAFax();
    ASSERT_FALSE(HasFailure());

    enum class Moment { Idle, Call, HandOver, Reception };
    struct Round {
        const char* name;
        Moment moment;
        bool trayBusy;
    };
    const Round kinds[] = {
        { "idle", Moment::Idle, false },
        { "on a call", Moment::Call, false },
        { "at a hand-over", Moment::HandOver, false },
        { "while receiving", Moment::Reception, false },
        { "idle, the tray busy", Moment::Idle, true },
        { "on a call, the tray busy", Moment::Call, true },
        { "at a hand-over, the tray busy and the next engine stopped", Moment::HandOver, true },
        { "while receiving, the tray busy", Moment::Reception, true },
    };
    const auto stopped = [] { return TrayRecordLines(u"tip "_qs + kUnheardTip); };
    const auto heard = [] { return TrayRecordLines(u"tip "_qs + kHeardTip); };
    for (int round = 0; round < 16; ++round) {
        const Round& kind = kinds[round % std::size(kinds)];
        SCOPED_TRACE(testing::Message() << "round " << round << ": the engine ended " << kind.name);
        const int received = EngineCount(4);
        const platform::ProcessId engine = EngineProcess();
        ASSERT_NE(engine, 0u);
        platform::process::ProcessWatch ended(engine);

        // The engine's progress, as a subscriber hears it.
        QSet<int> states;
        telvox::EngineClient progress;
        ASSERT_TRUE(progress.Subscribe([&](const QJsonObject& e) {
            if (e.value(u"event"_qs).toString() == u"Status"_qs)
                states.insert(e.value(u"state"_qs).toInt());
        }));
        if (kind.trayBusy) {
            ASSERT_EQ(::kill(static_cast<pid_t>(tray), SIGSTOP), 0);
        }
        auto continueTray = qScopeGuard([&] { ::kill(static_cast<pid_t>(tray), SIGCONT); });
        if (kind.moment == Moment::Call || kind.moment == Moment::Reception) {
            ASSERT_NO_FATAL_FAILURE(pace(16));
            ASSERT_NO_FATAL_FAILURE(SendFax());
            const int state
                = kind.moment == Moment::Call ? telvox::kStateSending : telvox::kStateRxData;
            ASSERT_TRUE(WaitUntil([&] { return states.contains(state); }));
        } else if (kind.moment == Moment::HandOver) {
            // Stopped as a fax is handed over: the hand-over is given up on, and the engine
            // killed before it goes on.
            ASSERT_EQ(::kill(static_cast<pid_t>(engine), SIGSTOP), 0);
            const QString document = OnePageDocument();
            EXPECT_FALSE(progress
                             .Request({ { u"op"_qs, u"submit"_qs },
                                 { u"fax"_qs,
                                     QJsonObject { { u"Number"_qs, u"5550102"_qs },
                                         { u"Files"_qs, document } } } })
                             .has_value());
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(engine), SIGKILL), 0);
        ASSERT_EQ(ended.Wait(60000), platform::process::kWaitObject0);
        ASSERT_NO_FATAL_FAILURE(pace(0));

        // Another program starts the next engine.
        const auto startEngine = [] {
            telvox::EngineClient starter;
            return starter.Connect(telvox::EngineClient::StartServer::Yes);
        };
        ASSERT_TRUE(startEngine());
        if (kind.trayBusy && kind.moment == Moment::HandOver) {
            const platform::ProcessId next = EngineProcess();
            ASSERT_NE(next, 0u);
            platform::process::ProcessWatch nextEnded(next);
            ASSERT_EQ(::kill(static_cast<pid_t>(next), SIGSTOP), 0);
            const qsizetype told = stopped();
            ASSERT_EQ(::kill(static_cast<pid_t>(tray), SIGCONT), 0);
            // The tray does not hear a stopped engine, and says so where the user looks.
            EXPECT_TRUE(WaitUntil([&] { return stopped() > told; }))
                << "the tray did not say that it does not hear the engine\n"
                << TrayLogTail();
            EXPECT_TRUE(ErrorsText().find("does not hear it (its process") != std::string::npos)
                << ErrorsText();
            const qsizetype heardBefore = heard();
            ASSERT_EQ(::kill(static_cast<pid_t>(next), SIGKILL), 0);
            ASSERT_EQ(nextEnded.Wait(60000), platform::process::kWaitObject0);
            ASSERT_TRUE(startEngine());
            EXPECT_TRUE(WaitUntil([&] { return heard() > heardBefore; }))
                << "the icon still says that the tray does not hear the engine";
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(tray), SIGCONT), 0);
        continueTray.dismiss();

        // The next fax, and any fax on the line when the engine ended, is received and heard of
        // once.
        ASSERT_NO_FATAL_FAILURE(SendFax());
        const auto settled = [&] {
            const int all = EngineCount(4);
            return all > received && EngineCount(1) == 0 && EngineCount(8) == 0
                && Records(1) == std::size_t(all) && Records(2) == std::size_t(EngineCount(2))
                && AnnouncedReceived() == all && InboxCopies() == all;
        };
        const bool done = WaitUntil(settled);
        const int all = EngineCount(4);
        ASSERT_TRUE(done) << "the engines received " << all << " fax(es), sent " << EngineCount(2)
                          << "; the tray recorded " << Records(1) << " and " << Records(2)
                          << ", announced " << AnnouncedReceived() << ", filed " << InboxCopies()
                          << "\n"
                          << TrayLogTail() << "\n"
                          << ErrorsText();
    }
    EXPECT_EQ(TrayProcess(), tray) << "the same tray heard every engine";
    // The catch-ups of the engine's returns say what happened: this tray did not hear those
    // faxes, not that no tray ran.
    const QByteArray log = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log");
    EXPECT_EQ(log.count("that no host had handled"), 1) << "the tray's start only";
    EXPECT_GT(log.count("that this host had not heard of: it did not hear the fax engine"), 0);
}

// A call that starts while a received fax's balloon waits its turn (beside the one before,
// still on show) closes neither: each shows in its turn.
TEST_F(WatchpostReceiveTest, AFaxsBalloonWaitingItsTurnWhenACallStartsIsShown)
{
    const QString received
        = QStringLiteral("balloon 1 Fax received|A new fax has arrived. Click here to see it.");
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,90")));
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,91")));
    ASSERT_NO_FATAL_FAILURE(SendFax());
    // The two announced before the call, and the call's own.
    EXPECT_TRUE(WaitUntil([&] { return Records(1) == 1 && Balloons().count(received) == 3; }))
        << Balloons().join(u'\n').toStdString();
}

// A broadcast whose first recipient no modem answers: the next call starts within the same
// second, and the first one's "Fax not sent" balloon, which names the document (every fax sent
// at once has the same subject), stays to be read; the balloons of the second call wait their
// turn after it.
TEST_F(WatchpostReceiveTest, AFailuresBalloonNamesTheDocumentAndStaysWhenTheNextCallStarts)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    TelvoxSendJob job;
    ASSERT_NO_FATAL_FAILURE(OnePageJob(job));
    job.Numbers << QStringLiteral("5550199") << QStringLiteral("5550102");
    job.Names << QStringLiteral("Ann") << QStringLiteral("Bob");
    job.Subject = Lang().Item(QStringLiteral("LID_DEFAULT_FAX_SUBJECT"));
    job.DocumentName = QStringLiteral("Price list.pdf");
    ASSERT_TRUE(mTelvox::SendTelvox(job));

    const QString failed = QStringLiteral(
        "balloon 1 Fax not sent|Your fax 'Price list.pdf' to Ann (5550199) could not be sent.");
    ASSERT_TRUE(WaitUntil([&] { return Records(1) == 1 && Balloons().size() >= 3; }))
        << Balloons().join(u'\n').toStdString();
    EXPECT_EQ(Balloons().first().toStdString(), failed.toStdString());
    // Nothing closed it before its time: the second call's start came after it.
    const QStringList record = QString::fromUtf8(qvil::test::ReadFile(platform::tray::RecordPath()))
                                   .split(u'\n', Qt::SkipEmptyParts);
    qsizetype shown = 0;
    while (shown < record.size() && !record[shown].startsWith(u"balloon 1 Fax not sent|"))
        ++shown;
    ASSERT_LT(shown, record.size()) << record.join(u'\n').toStdString();
    QStringList between;
    for (const QString& line : record.mid(shown + 1)) {
        if (line.startsWith(u"balloon "))
            break;
        between << line;
    }
    EXPECT_FALSE(between.contains(u"hide-balloon"_qs)) << record.join(u'\n').toStdString();
}

// The mail store set up while the tray runs, after the tray found none: the next fax is filed
// in the store's Inbox and forwarded by the rule, with nothing said of a missing store.
TEST_F(WatchpostReceiveTest, AMailStoreSetUpWhileTheTrayRunsFilesAndForwardsTheNextFax)
{
    ASSERT_NO_FATAL_FAILURE(TakeAwayMailProgram());
    ASSERT_NO_FATAL_FAILURE(ForwardAllTo(u"Ann"_qs, u"ann@example.test"_qs));
    // The tray's start looks for the mail store (its catch-up forwards) and finds none.
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(WaitUntil([] { return ErrorLines("no mail store is installed") == 1; }))
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();

    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(smtp));
    ASSERT_NO_FATAL_FAILURE(SendFax());
    ASSERT_TRUE(WaitUntil([] {
        CBase base;
        if (!base.Init())
            return false;
        for (const CBaseItem& item : base.NewEnum())
            if (item.nFolder == 1 && item.nChange == 0)
                return Balloons().size() >= 2;
        return false;
    })) << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();

    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->ItemIds((*store)->DefaultFolder(outlook::kFolderInbox)->id).size(), 1u)
        << "the fax is filed in the store's Inbox";
    ASSERT_TRUE(smtp.WaitForMails(1, 60000))
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { QStringLiteral("ann@example.test") });
    QStringList balloons = Balloons();
    balloons.sort();
    EXPECT_EQ(balloons,
        (QStringList {
            QStringLiteral("balloon 1 Fax received|A new fax has arrived. Click here to see it."),
            QStringLiteral("balloon 1 Fax sent|Your fax has been sent.") }));
    EXPECT_EQ(ErrorLines("no mail store is installed"), 1) << "only the start's, when it was true";
}

// Forwarding on while the mail store is really missing: the fax is received, and a balloon
// beside its own tells the user that it was not forwarded and why.
TEST_F(WatchpostReceiveTest, AFaxReceivedWithoutAMailStoreSaysItWasNotForwarded)
{
    ASSERT_NO_FATAL_FAILURE(TakeAwayMailProgram());
    ASSERT_NO_FATAL_FAILURE(ForwardAllTo(u"Ann"_qs, u"ann@example.test"_qs));
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_NO_FATAL_FAILURE(SendFax());
    ASSERT_TRUE(WaitUntil([] { return Records(1) == 1 && Balloons().size() >= 3; }))
        << "balloons " << Balloons().join(u'\n').toStdString();
    QStringList balloons = Balloons();
    balloons.sort();
    EXPECT_EQ(balloons,
        (QStringList {
            QStringLiteral("balloon 1 Fax not forwarded|Forwarding is on, but the mail program is "
                           "not set up, so received faxes are not forwarded."),
            QStringLiteral("balloon 1 Fax received|A new fax has arrived. Click here to see it."),
            QStringLiteral("balloon 1 Fax sent|Your fax has been sent.") }));
}

// Automatic printing to a printer of the suite's spooler that was removed since it was chosen:
// the fax is received and filed, nothing is printed, and the tray's balloon says so with the
// printer's name, as the log does in words.
TEST_F(WatchpostReceiveTest, AFaxForARemovedPrinterIsNotPrintedAndABalloonNamesThePrinter)
{
    const QString printer = qvil::test::AddPaperPrinter(u"Paper61"_qs);
    mConfig::SetAutoprintIncoming(true, printer, true, 0);
    ASSERT_EQ(platform::print::DeletePrinter(printer), 0);
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_NO_FATAL_FAILURE(SendFax());
    ASSERT_TRUE(WaitUntil([] { return Records(1) == 1 && Balloons().size() >= 3; }))
        << "balloons " << Balloons().join(u'\n').toStdString() << "\n"
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    QStringList balloons = Balloons();
    balloons.sort();
    // The icon of a balloon is its second word: the missing paper is a warning.
    const QStringList expected {
        QStringLiteral("balloon 1 Fax received|A new fax has arrived. Click here to see it."),
        QStringLiteral("balloon 1 Fax sent|Your fax has been sent."),
        QStringLiteral("balloon 2 Fax not printed|A received fax was not printed: the printer "
                       "\"Paper61\" chosen for automatic printing is not set up any more. "
                       "Choose another one on the \"Send/Receive options\" page of the "
                       "options."),
    };
    EXPECT_EQ(balloons.join(u'\n').toStdString(), expected.join(u'\n').toStdString());
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(ErrorLines("the printer \"Paper61\" chosen for automatic printing is not set up any "
                         "more (it was removed or renamed): the received fax is not printed"),
        1)
        << errors.toStdString();
    EXPECT_FALSE(errors.contains("error 1801")) << errors.toStdString();
}

// Automatic printing to printers of the machine that cannot print the fax: one that CUPS no
// longer has (removed with lpadmin while the suite's spooler still lists it) and one that refuses
// jobs. Each fax is received and filed, nothing is printed, and a "Fax not printed" balloon
// names the printer, with CUPS's reason where the print was tried.
TEST_F(WatchpostReceiveTest, AFaxForAMachinesPrinterThatCannotPrintItGetsABalloonNamingThePrinter)
{
    UseMachineCups();
    if (const QString reason = qvil::test::CupsUnavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    QString error;
    const auto gone = qvil::test::CupsFilePrinter::Add(
        QStringLiteral("QvilTest%1Gone").arg(::getpid()), {}, {}, &error);
    ASSERT_TRUE(gone) << error.toStdString();
    const auto refusing = qvil::test::CupsFilePrinter::Add(
        QStringLiteral("QvilTest%1Refusing").arg(::getpid()), {}, {}, &error);
    ASSERT_TRUE(refusing) << error.toStdString();
    ASSERT_TRUE(qvil::test::CupsFilePrinter::Run(u"cupsreject"_qs, { refusing->Name() }));
    // The suite's spooler lists both, as it does once any of its programs looked at printers.
    const QStringList listed = platform::print::EnumPrinterNames();
    ASSERT_TRUE(listed.contains(gone->Name()) && listed.contains(refusing->Name()))
        << listed.join(u", ").toStdString();
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(qvil::test::CupsFilePrinter::Run(u"lpadmin"_qs, { u"-x"_qs, gone->Name() }));

    const struct {
        QString printer;
        QString balloon; // its beginning
        QString reason; // CUPS's words in it, where the print was tried
    } cases[] = {
        { gone->Name(),
            u"balloon 2 Fax not printed|A received fax was not printed: the printer \""_qs
                + gone->Name()
                + u"\" chosen for automatic printing is not set up any more. Choose another one "
                  u"on the \"Send/Receive options\" page of the options."_qs,
            {} },
        { refusing->Name(),
            u"balloon 2 Fax not printed|A received fax was not printed on \""_qs + refusing->Name()
                + u"\": "_qs,
            u"the printer is not accepting jobs"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printer.toStdString());
        mConfig::SetAutoprintIncoming(true, c.printer, true, 0);
        const QString balloon = NotPrintedBalloonOfTheNextFax();
        EXPECT_TRUE(balloon.startsWith(c.balloon)) << balloon.toStdString();
        EXPECT_TRUE(balloon.contains(c.reason)) << balloon.toStdString();
        EXPECT_FALSE(balloon.contains(u"state of the printer is invalid"_qs))
            << balloon.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(gone->Output()));
    EXPECT_FALSE(QFileInfo::exists(refusing->Output()));
}

// Faxes that failed for good while no tray ran are told by the tray that starts next, once and
// in one balloon; one the user cancelled is not told. A failure the running tray told by its
// name is not told again by the next tray either.
TEST_F(WatchpostReceiveTest, FailuresNoTrayToldOfAreToldOnceByTheNextTray)
{
    const auto notSent = [] { return Balloons().filter(u"balloon 1 Fax not sent|"_qs); };
    // Nobody answers at 5550199.
    ASSERT_NO_FATAL_FAILURE(SendFax(2, QStringLiteral("5550199")));
    // One more, due next year, that the user cancels.
    const QString document = OnePageDocument();
    ASSERT_FALSE(document.isEmpty());
    ASSERT_EQ(EngineCount(2), 0) << "no engine control";
    const QDateTime later = QDateTime::currentDateTime().addYears(1);
    ASSERT_TRUE(m_ctl->Put(2, later.toString(QStringLiteral("MM-dd-yyyy"))).has_value());
    ASSERT_TRUE(m_ctl->Put(11, later.toString(QStringLiteral("HH:mm"))).has_value());
    ASSERT_TRUE(m_ctl->Put(3, document).has_value());
    ASSERT_TRUE(m_ctl->Put(5, QStringLiteral("5550102")).has_value());
    const auto cancelled = m_ctl->Call(42);
    ASSERT_TRUE(cancelled.has_value());
    ASSERT_TRUE(m_ctl->Call(43, { *cancelled }).has_value());
    ASSERT_TRUE(WaitUntil([this] { return EngineCount(3) == 3; })) << EngineCount(3);

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return !notSent().isEmpty(); }));
    EXPECT_EQ(notSent(),
        QStringList { u"balloon 1 Fax not sent|2 of your faxes could not be sent. Click here to "
                      u"see them."_qs });

    // One that fails while the tray runs is told by its own balloon.
    ASSERT_NO_FATAL_FAILURE(SendFax(1, QStringLiteral("5550199")));
    ASSERT_TRUE(WaitUntil([&] { return notSent().size() == 2; }))
        << Balloons().join(u'\n').toStdString();
    EXPECT_TRUE(notSent().constLast().contains(u"5550199"_qs))
        << notSent().join(u'\n').toStdString();

    // The next tray has nothing left to tell.
    const platform::ProcessId first = TrayProcess();
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([] { return TrayProcess() == 0; }));
    const qsizetype catchUps = TrayLogLines("that no host had handled");
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return TrayLogLines("that no host had handled") > catchUps; }));
    EXPECT_EQ(notSent().size(), 2) << Balloons().join(u'\n').toStdString();
    EXPECT_EQ(EngineCount(3), 4);
}

// The engine stopped (as "kill -STOP" stops it) while the tray has the events of a fax still to
// handle: the tray answers all the same, and once the engine goes on, what the tray could not
// read meanwhile is read again, filed and announced by the same tray.
TEST_F(WatchpostReceiveTest, AStoppedEngineNeverHoldsTheTrayAndWhatItCouldNotReadIsReadAgain)
{
    const auto received = [] { return ReceivedBalloons(); };
    const platform::ProcessId tray = TrayThatHeardAFax();
    ASSERT_FALSE(HasFailure());

    // The second fax goes through while the tray is stopped: its events wait for the tray.
    ASSERT_EQ(::kill(static_cast<pid_t>(tray), SIGSTOP), 0);
    auto continueTray = qScopeGuard([tray] { ::kill(static_cast<pid_t>(tray), SIGCONT); });
    ASSERT_NO_FATAL_FAILURE(SendFax());
    ASSERT_TRUE(WaitUntil([this] { return EngineCount(4) == 2 && EngineCount(2) == 2; }));
    const platform::ProcessId engine = EngineProcess();
    ASSERT_NE(engine, 0u);
    ASSERT_EQ(::kill(static_cast<pid_t>(engine), SIGSTOP), 0);
    auto continueEngine = qScopeGuard([engine] { ::kill(static_cast<pid_t>(engine), SIGCONT); });
    ASSERT_EQ(::kill(static_cast<pid_t>(tray), SIGCONT), 0);
    continueTray.dismiss();

    // The tray took up the events and asked the stopped engine.
    ASSERT_TRUE(WaitUntil([] { return ErrorLines("cannot be read") > 0; }))
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    std::intptr_t answer = 0;
    EXPECT_EQ(platform::windows::SendCopyData(
                  platform::windows::FindWindow(
                      WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption),
                  0, 0, QByteArray("ShowTrayIcon") + '\0', &answer),
        0)
        << "the tray does not answer while the engine does not";

    ASSERT_EQ(::kill(static_cast<pid_t>(engine), SIGCONT), 0);
    continueEngine.dismiss();
    EXPECT_TRUE(WaitUntil([&] { return Records(1) == 2 && Records(2) == 2 && received() == 2; }))
        << "records " << Records(1) << " and " << Records(2) << ", balloons "
        << Balloons().join(u'\n').toStdString() << "\n"
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return InboxCopies() == 2; }))
        << "both faxes are copied to the disk folder";
    EXPECT_EQ(TrayProcess(), tray) << "the same tray handled both";
}

// The tray killed in the middle of a call and started again, with no import run: the fax that
// arrived meanwhile is recorded once, filed, printed, forwarded and announced as if the tray had
// been there.
TEST_F(WatchpostReceiveTest, AFaxThatCameWhileTheTrayWasKilledIsHandledWhenItStartsAgain)
{
    // Printed on a printer of the machine where CUPS lets the test add one, else on a paper
    // printer of the suite's spooler, whose jobs stay queued.
    UseMachineCups();
    QString error;
    std::unique_ptr<qvil::test::CupsFilePrinter> printer;
    if (qvil::test::CupsUnavailableReason().isEmpty()) {
        printer = qvil::test::CupsFilePrinter::Add(
            QStringLiteral("QvilTest%1Tray").arg(::getpid()), {}, {}, &error);
        ASSERT_TRUE(printer) << error.toStdString();
    }
    mConfig::SetAutoprintIncoming(
        true, printer ? printer->Name() : qvil::test::AddPaperPrinter(), true, 0);

    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(smtp));
    mConfig::SetImport2OutlookEnabled(true);
    ASSERT_NO_FATAL_FAILURE(ForwardAllTo(u"Boss"_qs, u"boss@example.test"_qs));

    // A line slow enough that the call is still on when the tray dies.
    auto line = telvox::ReadModemsConfig();
    ASSERT_TRUE(line.has_value());
    line->pace = 2;
    ASSERT_TRUE(telvox::WriteModemsConfig(*line, &error)) << error.toStdString();

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    const platform::ProcessId first = TrayProcess();
    ASSERT_NE(first, 0u);
    ASSERT_NO_FATAL_FAILURE(SendFax());
    ASSERT_TRUE(WaitUntil([this] { return EngineCount(5, QStringLiteral("LOG=1")) == 1; }))
        << "the call never began";
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([this] { return EngineCount(4) == 1 && EngineCount(2) == 1; }))
        << "the fax was not received";
    ASSERT_TRUE(WaitUntil([] { return TrayProcess() == 0; }));
    EXPECT_EQ(Records(1), 0u) << "the call ended after the tray died";
    EXPECT_EQ(Balloons(), QStringList());

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(WaitUntil([] {
        CBase base;
        if (!base.Init())
            return false;
        for (const CBaseItem& item : base.NewEnum())
            if (item.nFolder == 1 && item.nChange == 0)
                return !Balloons().isEmpty();
        return false;
    })) << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();

    EXPECT_EQ(Records(1), 1u);
    EXPECT_EQ(Records(2), 1u) << "the sent fax is filed too";
    CBase base;
    ASSERT_TRUE(base.Init());
    QString id;
    for (const CBaseItem& item : base.NewEnum())
        if (item.nFolder == 1)
            id = item.ID;
    EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + id + u".tif")));
    EXPECT_EQ(Balloons(),
        QStringList { QStringLiteral(
            "balloon 1 Fax received|A new fax has arrived. Click here to see it.") });
    if (printer) {
        EXPECT_EQ(printer->WaitForPdfPages(60000), 1);
    } else {
        EXPECT_TRUE(WaitUntil([] {
            return qvil::test::JobPages(QStringLiteral("Office printer")) == QList<int> { 1 };
        }));
    }

    // The mail item, and its forward, which the mail store's program delivers.
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->ItemIds((*store)->DefaultFolder(outlook::kFolderInbox)->id).size(), 1u);
    QProcess mailStore;
    mailStore.start(platform::InstallDir() + u'/' + outlook::kMailStoreProgram, QStringList());
    ASSERT_TRUE(mailStore.waitForStarted(10000));
    platform::Hwnd window = 0;
    ASSERT_TRUE(WaitUntil([&] {
        window = platform::windows::FindWindow(
            outlook::kMailStoreWindowClass, outlook::kMailStoreCaption);
        return window != 0;
    }));
    std::intptr_t answer = 0;
    ASSERT_EQ(platform::windows::SendCopyData(
                  window, 0, 0, outlook::kSendReceiveCommand.toUtf8() + '\0', &answer, 10000),
        0);
    ASSERT_TRUE(smtp.WaitForMails(1, 30000));
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { QStringLiteral("boss@example.test") });
    mailStore.kill();
    mailStore.waitForFinished(10000);
    EXPECT_EQ(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"), QByteArray());
}

// Faxes that came while no tray ran, one of them with a damaged engine record, and a record
// base with a damaged line: the good faxes are caught up and announced in one balloon, each
// damage is logged once and costs only itself.
TEST_F(WatchpostReceiveTest, FaxesThatCameWhileNoTrayRanAreAnnouncedOnceAndADamagedOneCostsItself)
{
    ASSERT_NO_FATAL_FAILURE(SendFax(3));
    ASSERT_TRUE(WaitUntil([this] { return EngineCount(4) == 3 && EngineCount(2) == 3; }));
    ASSERT_TRUE(m_ctl->Put(31, std::int16_t { 4 }).has_value());
    const std::int32_t damaged = m_ctl->Get(63, { platform::com::Variant(1) })->ToInt32().value();
    m_ctl.reset();
    telvox::StopEngineServer();
    sqlite3* db = nullptr;
    ASSERT_EQ(
        sqlite3_open(QFile::encodeName(telvox::EngineFolder() + u"/engine.db").constData(), &db),
        SQLITE_OK);
    const QByteArray damage
        = "UPDATE faxes SET data='{\"ID\":' WHERE id=" + QByteArray::number(damaged);
    EXPECT_EQ(sqlite3_exec(db, damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
    qvil::test::WriteFile(
        RootPath(QStringLiteral("appdata/Korvane/QvilOffice/Bases/faxes.base")), "garbage\r\n");

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(WaitUntil([] { return !Balloons().isEmpty(); }));
    EXPECT_EQ(Balloons(),
        QStringList { QStringLiteral(
            "balloon 1 Fax received|2 new faxes have arrived. Click here to see them.") });
    EXPECT_EQ(Records(1), 2u);
    EXPECT_EQ(Records(2), 3u);
    CBase base;
    ASSERT_TRUE(base.Init());
    for (const CBaseItem& item : base.NewEnum()) {
        SCOPED_TRACE(item.ID.toStdString());
        EXPECT_NE(item.ID, QString::number(damaged));
        EXPECT_EQ(item.nChange, 0);
        if (item.nFolder == 1) {
            EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + item.ID + u".tif")));
        }
    }
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(TrayLines(errors, "ignoring bad line"), 1) << errors.toStdString();
    EXPECT_EQ(TrayLines(errors, "cannot be read; it is left out"), 1) << errors.toStdString();
}

// Failures told one after another while the balloon of the first one is on show: those that
// wait their turn are folded into one balloon with their count, and a failure is recorded as
// told only once its balloon is on show.
TEST_F(WatchpostReceiveTest, FailuresWaitingTheirTurnAreFoldedIntoOneBalloonAndToldWhenItShows)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    for (int id = 901; id <= 910; ++id)
        ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(u"OnFaxSentFailed,"_qs + QString::number(id)));
    // Each notice was handled before its send returned: told is what the balloons shown tell.
    // The tray writes a balloon's line before it records its failures as told, so told, read
    // first, never counts more than the lines read after it, whenever a balloon's turn comes.
    const qsizetype toldAtOnce = ToldFailures().size();
    const QStringList shownAtOnce = NotSent();
    EXPECT_LE(toldAtOnce, FailuresIn(shownAtOnce)) << shownAtOnce.join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntil([] {
        return FailuresIn(NotSent()) == 10 && ToldFailures().size() == 10;
    })) << ToldFailures().join(u',').toStdString()
        << "\n"
        << NotSent().join(u'\n').toStdString();
    EXPECT_EQ(NotSent().constFirst(), u"balloon 1 Fax not sent|Your fax could not be sent."_qs);
    // Where the nine later notices all came while the first balloon was on show, they waited
    // their turn together: one balloon tells them.
    if (shownAtOnce.size() == 1) {
        EXPECT_EQ(NotSent(),
            QStringList({ u"balloon 1 Fax not sent|Your fax could not be sent."_qs,
                u"balloon 1 Fax not sent|9 of your faxes could not be sent. Click here to see them."_qs }));
    }
    QStringList told = ToldFailures();
    told.sort();
    QStringList all;
    for (int id = 901; id <= 910; ++id)
        all << QString::number(id);
    EXPECT_EQ(told, all);
}

// A broadcast to ten numbers that all fail, and the tray ends with balloons still waiting: what
// it showed is told, what waited is told by the next tray in one balloon; each failure once.
TEST_F(WatchpostReceiveTest, ABroadcastsFailuresAreToldOnceByTheTrayThatShowedThemOrTheNextOne)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    const platform::ProcessId first = TrayProcess();
    ASSERT_NE(first, 0u);
    ASSERT_NO_FATAL_FAILURE(SendFax(10, QStringLiteral("5550199")));
    ASSERT_TRUE(WaitUntil([this] { return EngineCount(3) == 10; })) << EngineCount(3);
    ASSERT_NO_FATAL_FAILURE(EndTray(first));
    const int shown = FailuresIn(NotSent());
    EXPECT_GE(shown, 1);
    EXPECT_EQ(ToldFailures().size(), shown)
        << "told: " << ToldFailures().join(u',').toStdString() << "\n"
        << NotSent().join(u'\n').toStdString();

    const qsizetype balloonsBefore = NotSent().size();
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(WaitUntil([] { return ToldFailures().size() == 10; }))
        << "told: " << ToldFailures().join(u',').toStdString() << "\n"
        << NotSent().join(u'\n').toStdString();
    EXPECT_EQ(FailuresIn(NotSent()), 10) << NotSent().join(u'\n').toStdString();
    EXPECT_EQ(NotSent().size(), balloonsBefore + (shown < 10 ? 1 : 0))
        << NotSent().join(u'\n').toStdString();
}

// A tray started while the engine does not answer (stopped): once the engine goes on, the same
// tray catches up what came while no tray ran: the received fax is filed, copied and announced,
// the failed one told.
TEST_F(WatchpostReceiveTest, ATrayStartedWhileTheEngineDidNotAnswerCatchesUpOnceItDoes)
{
    ASSERT_NO_FATAL_FAILURE(SendFax());
    ASSERT_NO_FATAL_FAILURE(SendFax(1, QStringLiteral("5550199")));
    ASSERT_TRUE(WaitUntil([this] { return EngineCount(4) == 1 && EngineCount(3) == 1; }));
    m_ctl.reset();
    const platform::ProcessId engine = EngineProcess();
    ASSERT_NE(engine, 0u);
    ASSERT_EQ(::kill(static_cast<pid_t>(engine), SIGSTOP), 0);
    auto continueEngine = qScopeGuard([engine] { ::kill(static_cast<pid_t>(engine), SIGCONT); });

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    const platform::ProcessId tray = TrayProcess();
    ASSERT_NE(tray, 0u);
    ASSERT_TRUE(WaitUntil([] { return ErrorLines("cannot read the engine's fax list") > 0; }))
        << ErrorsText();
    EXPECT_EQ(Records(1), 0u);

    ASSERT_EQ(::kill(static_cast<pid_t>(engine), SIGCONT), 0);
    continueEngine.dismiss();
    EXPECT_TRUE(WaitUntil([] {
        return Records(1) == 1 && ReceivedBalloons() == 1 && NotSent().size() == 1;
    })) << "records "
        << Records(1) << ", balloons " << Balloons().join(u'\n').toStdString() << "\n"
        << ErrorsText();
    EXPECT_TRUE(WaitUntil([&] { return InboxCopies() == 1; }))
        << "the fax is copied to the disk folder";
    EXPECT_EQ(TrayProcess(), tray) << "the same tray caught up";
}

// A fax of the fax service that failed for good while no tray ran is told by the tray that
// starts next, once: the tray after it has nothing left to tell.
TEST_F(WatchpostReceiveTest, FaxServiceFailuresNoTrayToldOfAreToldOnceByTheNextTray)
{
    ASSERT_NO_FATAL_FAILURE(UseFaxService());
    const auto stopService = qScopeGuard([] { msfax::StopFaxService(); });
    MsfaxSendJob job;
    job.BodyTiff = OnePageDocument();
    ASSERT_FALSE(job.BodyTiff.isEmpty());
    job.Numbers = { QString(), QStringLiteral("5550199") };
    job.Names = { QString(), QStringLiteral("Ann") };
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    // The service's queue keeps the failed job.
    const auto failedJobs = [] {
        auto server = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxServer"));
        if (!server)
            return -1;
        const auto call = [](const platform::com::DispatchPtr& o, const char* name,
                              std::vector<platform::com::Variant> args = {}) {
            auto value = o
                ? o->InvokeByName(QLatin1StringView(name), platform::com::InvokeKind::Method, args)
                : std::unexpected(platform::com::ComError {});
            return value ? *value : platform::com::Variant();
        };
        call(*server, "Connect", { QString() });
        const auto jobs
            = call(call(call(*server, "Folders").ToObject(), "OutgoingQueue").ToObject(), "GetJobs")
                  .ToObject();
        int failed = 0;
        for (int i = 1; i <= call(jobs, "Count").ToInt32().value_or(0); ++i)
            failed += call(call(jobs, "Item", { i }).ToObject(), "Status").ToInt32().value_or(0)
                    & (8 | 128)
                ? 1
                : 0;
        return failed;
    };
    ASSERT_TRUE(WaitUntil([&] { return failedJobs() == 1; })) << failedJobs();

    for (const int trays : { 1, 2 }) {
        SCOPED_TRACE(trays);
        const qsizetype catchUps = TrayLogLines("that no host had handled");
        mFaxCommon::RunAndNotifyFaxConsole(QString());
        const platform::ProcessId tray = TrayProcess();
        ASSERT_NE(tray, 0u);
        ASSERT_TRUE(WaitUntil([&] { return TrayLogLines("that no host had handled") > catchUps; }));
        EXPECT_TRUE(WaitUntil([] { return NotSent().size() == 1; }))
            << Balloons().join(u'\n').toStdString() << "\n"
            << ErrorsText();
        ASSERT_NO_FATAL_FAILURE(EndTray(tray));
    }
    EXPECT_EQ(NotSent().size(), 1) << Balloons().join(u'\n').toStdString();
}

// Automatic printing whose print program cannot be started, or ends without printing and
// without a reason (killed, say): the fax is received and filed, and a "Fax not printed" balloon
// names the printer and says what happened.
TEST_F(WatchpostReceiveTest, AFaxWhosePrintProgramCannotStartOrEndsSilentlyGetsABalloon)
{
    // An install folder as the staged one but for its print program, which each case makes.
    const QString install = RootPath(u"install"_qs);
    ASSERT_TRUE(QDir().mkpath(install));
    const QDir staged(platform::InstallDir());
    for (const QFileInfo& entry :
        staged.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.fileName() != u"console") {
            ASSERT_TRUE(QFile::link(entry.absoluteFilePath(), install + u'/' + entry.fileName()));
        }
    }
    const QByteArray previous = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
    const auto restore = qScopeGuard([&] { qputenv("QVIL_INSTALL_DIR", previous); });
    const QString printer = qvil::test::AddPaperPrinter();
    mConfig::SetAutoprintIncoming(true, printer, true, 0);
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);

    const struct {
        const char* what;
        QByteArray program; // empty: none
        QString reason;
    } cases[] = {
        { "no print program", {}, u"the print program is missing from the install folder"_qs },
        { "a print program killed before it printed", "#!/bin/sh\nkill -KILL $$\n",
            u"the print program ended without printing and without saying why"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString console = install + u"/console"_qs;
        QFile::remove(console);
        if (!c.program.isEmpty()) {
            qvil::test::WriteFile(console, c.program);
            ASSERT_TRUE(QFile::setPermissions(
                console, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        EXPECT_EQ(NotPrintedBalloonOfTheNextFax(),
            u"balloon 2 Fax not printed|A received fax was not printed on \""_qs + printer
                + u"\": "_qs + c.reason);
    }
    EXPECT_EQ(qvil::test::JobPages(printer), QList<int>());
}

// Two faxes sent one after the other while the tray runs (the second call starts as soon as the
// first ends): the first one's "Fax sent" balloon is on show its time. Neither the second call's
// start nor the second balloon closes it; the second shows once the first one's time is over.
TEST_F(WatchpostReceiveTest, AFaxSentBalloonIsOnShowItsTimeWhenTheNextCallStarts)
{
    const auto stopService = qScopeGuard([] { msfax::StopFaxService(); });
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    // The fax service's number answers on the line: the faxes are sent and none of them is
    // received on the tray's own road, so each call gives one balloon.
    const QString number = QString::fromLatin1(msfax::kDefaultNumber);
    ASSERT_NO_FATAL_FAILURE(SendFax(1, number));
    ASSERT_NO_FATAL_FAILURE(SendFax(1, number));
    const QString sent = QStringLiteral("balloon 1 Fax sent|Your fax has been sent.");
    ASSERT_TRUE(WaitUntil([&] { return Balloons().count(sent) == 2; }))
        << TrayRecordWithoutIcons().join(u'\n').toStdString();
    const QStringList record = TrayRecordWithoutIcons();
    EXPECT_FALSE(record.contains(u"hide-balloon"_qs)) << record.join(u'\n').toStdString();
    const qsizetype first = record.indexOf(sent);
    const qsizetype second = record.indexOf(sent, first + 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(record.mid(first + 1, second - first - 1), QStringList { u"end-balloon"_qs })
        << "the second shows after the first one's time, nothing between\n"
        << record.join(u'\n').toStdString();
}

// Faxes sent through the fax service to a number nobody answers, while the tray runs: each
// failure is told while the tray runs, with its sound (the first by its document and recipient,
// those that wait their turn folded into one balloon), and recorded as told, so the next tray
// tells none of them again.
TEST_F(WatchpostReceiveTest, FaxServiceFailuresAreToldWhileTheTrayRunsAndNotAgainByTheNextTray)
{
    ASSERT_NO_FATAL_FAILURE(UseFaxService());
    const auto stopService = qScopeGuard([] { msfax::StopFaxService(); });
    mConfig::SetFaxSoundEnabled(3, true);
    mConfig::SetFaxSoundWav(3, platform::InstallDir() + u"/Sounds/SentFailed.wav"_qs);
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    const platform::ProcessId tray = TrayProcess();
    ASSERT_NE(tray, 0u);
    // The failures come after the tray's catch-up, which would tell them all in one.
    ASSERT_TRUE(WaitUntil([] { return TrayLogLines("received that no host had handled") == 1; }));
    MsfaxSendJob job;
    job.BodyTiff = OnePageDocument();
    ASSERT_FALSE(job.BodyTiff.isEmpty());
    job.DocumentName = QStringLiteral("Price list.pdf");
    for (int i = 1; i <= 10; ++i) {
        job.Numbers << QStringLiteral("5550199");
        job.Names << QStringLiteral("Ann %1").arg(i);
    }
    ASSERT_TRUE(mMSFax::SendMsfax(job));

    const QString road = QStringLiteral("FaxService");
    ASSERT_TRUE(WaitUntil([&] {
        return FailuresIn(NotSent()) == 10 && ToldFailures(road).size() == 10;
    })) << "told: "
        << ToldFailures(road).join(u',').toStdString() << "\n"
        << NotSent().join(u'\n').toStdString() << "\n"
        << ErrorsText();
    EXPECT_TRUE(NotSent().constFirst().startsWith(
        u"balloon 1 Fax not sent|Your fax 'Price list.pdf' to Ann "_qs))
        << NotSent().join(u'\n').toStdString();
    EXPECT_TRUE(NotSent().constFirst().endsWith(u" (5550199) could not be sent."_qs))
        << NotSent().join(u'\n').toStdString();
    EXPECT_TRUE(
        qvil::test::ReadFile(platform::tray::SoundRecordPath()).contains("play SentFailed.wav"));
    EXPECT_EQ(TrayProcess(), tray) << "the running tray told them";

    const qsizetype shown = NotSent().size();
    ASSERT_NO_FATAL_FAILURE(EndTray(tray));
    const qsizetype catchUps = TrayLogLines("received that no host had handled");
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(
        WaitUntil([&] { return TrayLogLines("received that no host had handled") > catchUps; }));
    EXPECT_EQ(NotSent().size(), shown) << NotSent().join(u'\n').toStdString();
    EXPECT_EQ(TrayLogLines("no tray was told of"), 0);
}

// A fax service job that failed and was told, restarted under its id, fails again while the
// tray runs: its new failure is told too.
TEST_F(WatchpostReceiveTest, AFaxServiceJobRestartedAfterItsFailureWasToldIsToldWhenItFailsAgain)
{
    ASSERT_NO_FATAL_FAILURE(UseFaxService());
    const auto stopService = qScopeGuard([] { msfax::StopFaxService(); });
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);
    ASSERT_TRUE(WaitUntil([] { return TrayLogLines("received that no host had handled") == 1; }));
    MsfaxSendJob job;
    job.BodyTiff = OnePageDocument();
    ASSERT_FALSE(job.BodyTiff.isEmpty());
    job.DocumentName = QStringLiteral("Price list.pdf");
    job.Numbers << QStringLiteral("5550199");
    job.Names << QStringLiteral("Ann");
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    const QString road = QStringLiteral("FaxService");
    const QString failed = QStringLiteral(
        "balloon 1 Fax not sent|Your fax 'Price list.pdf' to Ann (5550199) could not be sent.");
    ASSERT_TRUE(WaitUntil([&] {
        return NotSent().count(failed) == 1 && !ToldFailures(road).isEmpty();
    })) << NotSent().join(u'\n').toStdString()
        << "\n"
        << ErrorsText();
    const QStringList told = ToldFailures(road);
    ASSERT_EQ(told.size(), 1);

    auto server = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxServer"));
    ASSERT_TRUE(server.has_value());
    const auto call = [](const platform::com::DispatchPtr& o, const char* name,
                          std::vector<platform::com::Variant> args = {}) {
        auto value = o
            ? o->InvokeByName(QLatin1StringView(name), platform::com::InvokeKind::Method, args)
            : std::unexpected(platform::com::ComError {});
        EXPECT_TRUE(value.has_value()) << name;
        return value ? *value : platform::com::Variant();
    };
    call(*server, "Connect", { QString() });
    const auto queue = call(call(*server, "Folders").ToObject(), "OutgoingQueue").ToObject();
    call(call(queue, "GetJob", { told.front() }).ToObject(), "Restart");

    EXPECT_TRUE(WaitUntil([&] { return NotSent().count(failed) == 2; }))
        << NotSent().join(u'\n').toStdString() << "\n"
        << ErrorsText();
    EXPECT_TRUE(WaitUntil([&] { return ToldFailures(road) == told; }))
        << ToldFailures(road).join(u',').toStdString();
}

// A "Mail refused" balloon stays its time, as the other balloons of what did not happen: neither
// the next balloon nor a call that starts closes it, and what comes after waits its turn.
TEST_F(WatchpostReceiveTest, AMailRefusedBalloonStaysItsTime)
{
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto outbox = (*store)->DefaultFolder(outlook::kFolderOutbox);
    ASSERT_TRUE(outbox);
    // A mail the server refused for good, not told yet.
    const auto refuse = [&](const QString& subject) {
        outlook::MessageData mail;
        mail.folderId = outbox->id;
        mail.SetProp(outlook::tags::kSubject, outlook::Variant(subject));
        mail.SetProp(outlook::tags::kDisplayTo, outlook::Variant(u"bob@example.test"_qs));
        mail.props[outlook::kSendErrorKey] = outlook::Variant(u"550 no such user"_qs);
        mail.props[outlook::kSendRefusedKey] = outlook::Variant(true);
        mail.props[outlook::kRefusalToTellKey] = outlook::Variant(true);
        return (*store)->Save(mail).has_value();
    };
    const auto record = [] {
        return QString::fromUtf8(qvil::test::ReadFile(platform::tray::RecordPath()))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(TrayProcess(), 0u);

    const struct {
        const char* what;
        std::function<void()> comes;
        bool closesAtOnce; // the old way, it took the refusal's place as it came
    } cases[] = {
        { "the next balloon",
            [] { ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxSent,5"))); },
            true },
        { "a call that starts", [this] { ASSERT_NO_FATAL_FAILURE(SendFax()); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString subject = QString::fromLatin1(c.what);
        const QString refused = u"balloon 2 Mail refused|The mail server refused '"_qs + subject
            + u"' for bob@example.test: 550 no such user. The mail waits in the Outbox of your "
              u"mail program: open it there and choose Send Again to send it again."_qs;
        ASSERT_TRUE(refuse(subject));
        ASSERT_TRUE(WaitUntil([&] { return record().contains(refused); }))
            << record().join(u'\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(c.comes());
        // The notice was handled before its send returned: it waits its turn.
        if (c.closesAtOnce) {
            EXPECT_EQ(record().constLast(), refused) << record().join(u'\n').toStdString();
        }
        // Nothing closed it: the balloon whose turn came after it is the next thing shown.
        const auto between = [&] {
            QStringList lines;
            for (const QString& line : record().mid(record().indexOf(refused) + 1)) {
                if (line.startsWith(u"balloon "))
                    return std::optional<QStringList>(lines);
                lines << line;
            }
            return std::optional<QStringList>();
        };
        ASSERT_TRUE(WaitUntil([&] { return between().has_value(); }))
            << record().join(u'\n').toStdString();
        EXPECT_FALSE(between()->contains(u"hide-balloon"_qs)) << record().join(u'\n').toStdString();
    }
}

} // namespace
