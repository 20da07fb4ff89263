// A send that reaches some of its recipients and not the others: the engine takes the fax for
// the first and refuses to store it for the second. The user is told who has the fax and who has
// not and why, the wizard then lists only those without it, and sending again faxes each
// recipient once; sendnow says the reason in its box and on its standard error.
#include "foundation/SpoolJobs.h"
#include "foundation/mLogger.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/EngineRefusal.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>

namespace {
namespace partsend {

namespace win = platform::windows;
using qvil::test::PumpUntil;

constexpr int kTimeoutMs = 120000;
const QString kCoverPage = QStringLiteral("New Fax Wizard - Cover Page");
const QString kSendPage = QStringLiteral("Send a Fax...");

struct Recipient {
    QString name;
    QString number;
};

// Numbers no modem answers: a fax is queued, nothing more is needed of it.
const QList<Recipient> kRecipients { { QStringLiteral("Bee"), QStringLiteral("5550199") },
    { QStringLiteral("Cee"), QStringLiteral("5550198") },
    { QStringLiteral("Dee"), QStringLiteral("5550197") } };

class PartFailedSendTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
            platform::ProgramVersionText());
        m_document = RootPath(u"Report.pdf"_qs);
        qvil::test::WriteFile(m_document, qvil::test::PagesPdf(2));
        m_script = RootPath(u"dialogs"_qs);
        qvil::test::WriteFile(m_script, {});
        // The engine's server makes its store, which the refusal is written into.
        ASSERT_NO_FATAL_FAILURE(StartEngine(m_engine));
    }

    void TearDown() override
    {
        if (m_run.state() != QProcess::NotRunning) {
            m_run.kill();
            m_run.waitForFinished(30000);
        }
        m_engine.reset();
        InstalledRootTest::TearDown();
    }

    QString Shown() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(m_script + u".shown"_qs));
    }

    // The wizard of the document, on its send page with the three recipients listed.
    platform::Hwnd SendPageWithRecipients()
    {
        return SendPage(u"new;;;;"_qs + m_document + u"#"_qs, kRecipients);
    }

    // The wizard a command line starts, on its send page with these recipients added to those it
    // lists; with a cover page or without. With pausing, the run stops itself at a step of its
    // send (ArmStep).
    platform::Hwnd SendPage(const QString& command, const QList<Recipient>& recipients,
        bool coverPage = false, bool pausing = false)
    {
        if (pausing)
            StartPausing(m_run, command);
        else
            qvil::test::StartMainProgram(m_run, command, m_script);
        const platform::Hwnd cover = qvil::test::WaitForShownForm(kCoverPage, m_run, kTimeoutMs);
        EXPECT_NE(cover, 0u) << Shown().toStdString();
        if (cover == 0)
            return 0;
        if (coverPage) {
            EXPECT_TRUE(win::SetControlCheck(cover, u"chkCoverPage"_qs, win::kBstChecked));
            EXPECT_TRUE(win::SelectControlItemByText(cover, u"cboCoverPage"_qs, u"Standard"_qs));
            EXPECT_TRUE(win::SetControlText(cover, u"txtFaxSubject"_qs, u"Our offer"_qs));
        } else {
            EXPECT_TRUE(win::SetControlCheck(cover, u"chkCoverPage"_qs, win::kBstUnchecked));
        }
        EXPECT_TRUE(win::ClickControl(cover, u"btnNext"_qs).has_value());
        const platform::Hwnd send = qvil::test::WaitForShownForm(kSendPage, m_run, kTimeoutMs);
        EXPECT_NE(send, 0u);
        if (send == 0)
            return 0;
        for (const Recipient& r : recipients)
            EXPECT_TRUE(qvil::test::AddRecipient(send, r.name, r.number, kTimeoutMs));
        return send;
    }

    // Starts the main program as StartMainProgram does, with the library that stops it at the
    // step of its send that ArmStep names.
    void StartPausing(QProcess& run, const QString& command)
    {
        run.setProcessEnvironment(qvil::test::SendStepPauseEnvironment(m_script));
        run.start(platform::InstallDir() + u"/QvilWzrd"_qs, { command });
    }

    // The first arrival of a run at the step stops it there.
    void ArmStep(const QString& step) const
    {
        QFile::remove(RootPath(u"run/paused-"_qs + step));
        qvil::test::WriteFile(RootPath(u"run/send-step"_qs), (step + u" 1"_qs).toUtf8());
    }

    // The run stopped itself at the armed step: whether it did (the library disarmed).
    bool StoppedAt(const QString& step, const QProcess& run) const
    {
        const QString marker = RootPath(u"run/paused-"_qs + step);
        const bool there = PumpUntil([&] { return QFileInfo::exists(marker); }, kTimeoutMs);
        QFile::remove(RootPath(u"run/send-step"_qs));
        if (!there)
            return false;
        const auto pid = platform::ProcessId(run.processId());
        const qint64 at = qvil::test::ReadFile(marker).toLongLong();
        if (at != qint64(pid)) {
            ADD_FAILURE() << "the step was reached by process " << at << " ("
                          << qvil::test::ReadFile(
                                 u"/proc/"_qs + QString::number(at) + u"/cmdline"_qs)
                                 .replace('\0', ' ')
                                 .toStdString()
                          << "), not by the run " << pid;
            return false;
        }
        return PumpUntil([&] { return platform::process::ProcessStopped(pid); }, kTimeoutMs);
    }

    // The process of the root's engine server; 0 when none answers.
    static platform::ProcessId EngineProcess()
    {
        telvox::EngineClient client;
        if (!client.Connect(telvox::EngineClient::StartServer::No))
            return 0;
        const auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
        return ping ? platform::ProcessId(ping->value(u"pid").toInteger()) : 0;
    }

    // The stderr line the run ended with (its last "QvilWzrd: " line).
    static QString LastLine(const QString& error)
    {
        const qsizetype line = error.lastIndexOf(u"QvilWzrd: "_qs);
        return line < 0 ? QString() : error.mid(line).section(u'\n', 0, 0);
    }

    // A print job of one page, "Order.pdf", waiting in its home with this record of its sends;
    // the home, or "" when it cannot be made.
    QString JobWithSends(const QByteArray& record) const
    {
        const QString spool = RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs);
        const QString work = SpoolJobs::BeginHome(spool);
        if (work.isEmpty())
            return {};
        qvil::test::WriteFile(work + u"/00000001.emf"_qs, qvil::test::PagesPdf(1));
        const QString home
            = SpoolJobs::CommitHome(spool, work, 7, QDateTime::currentDateTime(), u"Order.pdf"_qs);
        if (!home.isEmpty())
            qvil::test::WriteFile(home + u"/Sends.txt"_qs, record);
        return home;
    }

    platform::com::DispatchPtr m_engine;
    QString m_document;
    QString m_script;
    QProcess m_run;
};

// The wizard of a document sends it to three recipients; the engine takes Bee's fax and refuses
// to store Cee's. The box names Bee as having the fax and Cee and Dee as not, with the engine's
// reason; the page then lists Cee and Dee only, and Finish again faxes them: each of the three
// has the fax once.
TEST_F(PartFailedSendTest, SendAgainFromTheWizardGoesOnlyToThoseWithoutTheFax)
{
    const platform::Hwnd send = SendPageWithRecipients();
    ASSERT_NE(send, 0u);
    qvil::test::EngineRefusal refusal(1);
    ASSERT_TRUE(refusal.Armed());
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());

    ASSERT_TRUE(PumpUntil([&] { return !Shown().isEmpty(); }, kTimeoutMs))
        << "the failure was not told; Errors.log:\n"
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    const QString told = Shown();
    EXPECT_TRUE(told.contains(u"Bee (5550199)"_qs)) << told.toStdString();
    EXPECT_TRUE(told.contains(u"Cee (5550198), Dee (5550197)"_qs)) << told.toStdString();
    EXPECT_TRUE(told.contains(u"the fax cannot be stored"_qs)) << told.toStdString();
    EXPECT_EQ(told.count(u'\n'), 1) << told.toStdString();
    // The page stays, with the recipients who have not had the fax.
    EXPECT_TRUE(
        PumpUntil([&] { return qvil::test::ListedRecipients(send).size() == 2; }, kTimeoutMs));
    EXPECT_EQ(qvil::test::ListedRecipients(send), (QStringList { u"Cee"_qs, u"Dee"_qs }));
    EXPECT_EQ(m_run.state(), QProcess::Running);

    refusal.Lift();
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kTimeoutMs));
    EXPECT_EQ(m_run.exitCode(), 0) << m_run.readAllStandardError().toStdString();
    EXPECT_EQ(Shown(), told) << "a second box after the send that went";
    const QMap<QString, QList<int>> faxes = qvil::test::EngineFaxesByName();
    for (const Recipient& r : kRecipients)
        EXPECT_EQ(faxes.value(r.name).size(), 1) << r.name.toStdString();
}

// After a send that reached Bee only, the user lists Bee again: as before, with the number
// written otherwise, or the name in other letters. It is Bee, at a number that dials as hers, so
// the Send again leaves Bee out and says so in its box and on the run's standard error; Cee and
// Dee get the fax, each of the three has it once, and the run ends with 0.
TEST_F(PartFailedSendTest, SendAgainLeavesOutWhoHasTheFaxHoweverTheyAreListedAgain)
{
    const struct {
        const char* what;
        Recipient again;
        QString told; // in the box and on standard error
    } cases[] = {
        { "as before", { u"Bee"_qs, u"5550199"_qs },
            u"handed over for sending already to Bee (5550199),"_qs },
        { "the number written otherwise", { u"Bee"_qs, u"555-0199"_qs },
            u"handed over for sending already to Bee (555-0199), listed before as Bee (5550199),"_qs },
        { "the name in other letters", { u"BEE"_qs, u"555 0199"_qs },
            u"handed over for sending already to BEE (555 0199), listed before as Bee (5550199),"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_script + u".shown"_qs);
        const QMap<QString, QList<int>> before = qvil::test::EngineFaxesByName();
        const platform::Hwnd send = SendPageWithRecipients();
        ASSERT_NE(send, 0u);
        {
            qvil::test::EngineRefusal refusal(1);
            ASSERT_TRUE(refusal.Armed());
            ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
            ASSERT_TRUE(PumpUntil([&] { return !Shown().isEmpty(); }, kTimeoutMs));
            ASSERT_TRUE(PumpUntil(
                [&] { return qvil::test::ListedRecipients(send).size() == 2; }, kTimeoutMs));
        }
        ASSERT_TRUE(qvil::test::AddRecipient(send, c.again.name, c.again.number, kTimeoutMs));
        ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
        ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kTimeoutMs));
        const QString error = QString::fromUtf8(m_run.readAllStandardError());
        EXPECT_EQ(m_run.exitCode(), 0) << error.toStdString();
        EXPECT_TRUE(error.contains(u"QvilWzrd: "_qs + u"The fax was "_qs + c.told))
            << error.toStdString();
        // The failure's box, then the one that names who is left out.
        const QStringList told = Shown().split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(told.size(), 2) << Shown().toStdString();
        EXPECT_TRUE(told.value(1).contains(c.told)) << told.value(1).toStdString();
        EXPECT_TRUE(told.value(1).contains(u"goes to the others only"_qs))
            << told.value(1).toStdString();
        const QMap<QString, QList<int>> after = qvil::test::EngineFaxesByName();
        for (const Recipient& r : kRecipients)
            EXPECT_EQ(after.value(r.name).size() - before.value(r.name).size(), 1)
                << r.name.toStdString();
        EXPECT_EQ(after.value(u"BEE"_qs).size(), 0);
    }
}

// Bob, Carol and Dave are colleagues at one fax machine, each with a cover page of their own.
// The engine takes Bob's fax and refuses Carol's: the box says Carol and Dave have not had it and
// that the wizard sends it to them alone, and the Send again does: another name at Bob's number
// is another recipient. Each of the three has the fax once, with a cover page.
TEST_F(PartFailedSendTest, ColleaguesAtOneFaxMachineEachGetTheFax)
{
    const QList<Recipient> colleagues { { u"Bob"_qs, u"555-0102"_qs },
        { u"Carol"_qs, u"555-0102"_qs }, { u"Dave"_qs, u"555-0102"_qs } };
    const platform::Hwnd send
        = SendPage(u"new;;;;"_qs + m_document + u"#"_qs, colleagues, /*coverPage=*/true);
    ASSERT_NE(send, 0u);
    qvil::test::EngineRefusal refusal(1);
    ASSERT_TRUE(refusal.Armed());
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return !Shown().isEmpty(); }, kTimeoutMs));
    const QString told = Shown();
    EXPECT_TRUE(told.contains(u"handed over for sending to Bob (555-0102)"_qs))
        << told.toStdString();
    EXPECT_TRUE(told.contains(u"not sent to Carol (555-0102), Dave (555-0102). The wizard now "
                              u"lists only them, and sends the fax to them alone"_qs))
        << told.toStdString();
    ASSERT_TRUE(
        PumpUntil([&] { return qvil::test::ListedRecipients(send).size() == 2; }, kTimeoutMs));
    EXPECT_EQ(qvil::test::ListedRecipients(send), (QStringList { u"Carol"_qs, u"Dave"_qs }));

    refusal.Lift();
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
    // A box that leaves them out keeps the wizard open: it is waited for as well.
    ASSERT_TRUE(PumpUntil(
        [&] { return m_run.state() == QProcess::NotRunning || Shown() != told; }, kTimeoutMs));
    ASSERT_EQ(Shown().toStdString(), told.toStdString()) << "the Send again left someone out";
    ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kTimeoutMs));
    EXPECT_EQ(m_run.exitCode(), 0) << m_run.readAllStandardError().toStdString();
    const QMap<QString, QList<int>> faxes = qvil::test::EngineFaxesByName();
    for (const Recipient& r : colleagues) {
        SCOPED_TRACE(r.name.toStdString());
        // The document's two pages and the cover page.
        EXPECT_EQ(faxes.value(r.name), QList<int> { 3 });
    }
}

// Bob's hand-over failed, or an earlier wizard of a print job left him without the fax; before
// the Send again the user adds Bob once more, his number written otherwise. He is one recipient:
// he gets the fax once, and the box and the run's standard error say that he was listed twice.
// So for the run's own document, for a print job, and for a print job offered again.
TEST_F(PartFailedSendTest, OnePersonListedTwiceIsFaxedOnce)
{
    const Recipient bob { u"Bob"_qs, u"555-0102"_qs };
    const Recipient carol { u"Carol"_qs, u"555-0103"_qs };
    const struct {
        const char* what;
        QByteArray record; // of a print job's earlier sends; none for the run's own document
        bool document;
        bool failsFirst; // the engine refuses Bob's fax once
        Recipient again;
        QStringList sentOnce; // and nobody else of the job gets a fax
    } cases[] = {
        { "the run's own document", {}, true, true, { u"Bob"_qs, u"5550102"_qs },
            { u"Bob"_qs, u"Carol"_qs } },
        { "a print job", "\n", false, true, { u"BOB"_qs, u"555 0102"_qs },
            { u"Bob"_qs, u"Carol"_qs } },
        { "a print job offered again",
            "send\nto 555-0103\tCarol\nto 555-0102\tBob\nhand t1 1 engine\ta\ntook t1\n"
            "hand t2 2 engine\tb\nrefused t2\n",
            false, false, { u"Bob"_qs, u"5550102"_qs }, { u"Bob"_qs } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_script + u".shown"_qs);
        const QMap<QString, QList<int>> before = qvil::test::EngineFaxesByName();
        QString home;
        if (!c.document) {
            home = JobWithSends(c.record);
            ASSERT_FALSE(home.isEmpty());
        }
        const QList<Recipient> listed
            = c.record.contains("send") ? QList<Recipient>() : QList<Recipient> { bob, carol };
        const platform::Hwnd send
            = SendPage(c.document ? u"new;;;;"_qs + m_document + u"#"_qs : u"new;1;"_qs, listed);
        ASSERT_NE(send, 0u);
        if (c.failsFirst) {
            qvil::test::EngineRefusal refusal(0);
            ASSERT_TRUE(refusal.Armed());
            const QString shown = Shown();
            ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
            ASSERT_TRUE(PumpUntil([&] { return Shown() != shown; }, kTimeoutMs));
        }
        EXPECT_TRUE(qvil::test::ListedRecipients(send).contains(u"Bob"_qs));
        const QString shown = Shown();
        ASSERT_TRUE(qvil::test::AddRecipient(send, c.again.name, c.again.number, kTimeoutMs));
        ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
        ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kTimeoutMs));
        const QString error = QString::fromUtf8(m_run.readAllStandardError());
        EXPECT_EQ(m_run.exitCode(), 0) << error.toStdString();
        const QString twice = u"The same recipient is listed more than once: %1 (%2), listed "
                              u"before as Bob (555-0102). The fax is sent to them once."_qs.arg(
                                  c.again.name, c.again.number);
        EXPECT_TRUE(error.contains(u"QvilWzrd: "_qs + twice)) << error.toStdString();
        EXPECT_TRUE(Shown().mid(shown.size()).contains(twice)) << Shown().toStdString();
        const QMap<QString, QList<int>> after = qvil::test::EngineFaxesByName();
        for (const Recipient& r : { bob, carol, c.again })
            EXPECT_EQ(after.value(r.name).size() - before.value(r.name).size(),
                c.sentOnce.contains(r.name) ? 1 : 0)
                << r.name.toStdString();
        EXPECT_TRUE(home.isEmpty() || !QFileInfo::exists(home)) << "the job is done";
    }
}

// The engine stops while it is handed Carol's fax (Bob's it took), and is killed: the box says
// Carol may have the fax, and the wizard lists only Dave. At the Send again the restarted engine
// says it never took Carol's fax: she is sent it with Dave, and the box names her. Each of the
// three has the fax once; a print job is done only then. So for the run's own document and for a
// print job.
TEST_F(PartFailedSendTest, ARecipientTheEngineNeverTookIsSentTheFaxInTheSendAgain)
{
    const QList<Recipient> three { { u"Bob"_qs, u"5550191"_qs }, { u"Carol"_qs, u"5550192"_qs },
        { u"Dave"_qs, u"5550193"_qs } };
    for (const bool printJob : { false, true }) {
        SCOPED_TRACE(printJob ? "a print job" : "the run's own document");
        QFile::remove(m_script + u".shown"_qs);
        const QMap<QString, QList<int>> before = qvil::test::EngineFaxesByName();
        const QString home = printJob ? JobWithSends("\n") : QString();
        ASSERT_EQ(home.isEmpty(), !printJob);
        ArmStep(u"Submitted"_qs);
        const platform::Hwnd send = SendPage(
            printJob ? u"new;1;"_qs : u"new;;;;"_qs + m_document + u"#"_qs, three, false, true);
        ASSERT_NE(send, 0u);
        ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
        // The wizard stops once the engine took Bob's fax; the engine stops before Carol's.
        ASSERT_TRUE(StoppedAt(u"Submitted"_qs, m_run));
        const platform::ProcessId engine = EngineProcess();
        ASSERT_NE(engine, 0u);
        platform::process::ProcessWatch engineEnd(engine);
        const auto killEngine = qScopeGuard([&] {
            if (engineEnd.Wait(0) != platform::process::kWaitObject0)
                ::kill(pid_t(engine), SIGKILL);
        });
        ASSERT_EQ(::kill(pid_t(engine), SIGSTOP), 0);
        ASSERT_TRUE(
            PumpUntil([&] { return platform::process::ProcessStopped(engine); }, kTimeoutMs));
        ASSERT_EQ(::kill(pid_t(m_run.processId()), SIGCONT), 0);
        ASSERT_TRUE(PumpUntil([&] { return !Shown().isEmpty(); }, kTimeoutMs));
        const QString told = Shown();
        EXPECT_TRUE(told.contains(u"may have been handed over for sending to Carol (5550192)"_qs))
            << told.toStdString();
        ASSERT_TRUE(PumpUntil(
            [&] { return qvil::test::ListedRecipients(send) == QStringList { u"Dave"_qs }; },
            kTimeoutMs));
        ASSERT_EQ(::kill(pid_t(engine), SIGKILL), 0);
        ASSERT_EQ(engineEnd.Wait(kTimeoutMs), platform::process::kWaitObject0);

        ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
        ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kTimeoutMs));
        EXPECT_EQ(m_run.exitCode(), 0) << m_run.readAllStandardError().toStdString();
        const QString again = Shown().mid(told.size());
        EXPECT_TRUE(again.contains(
            u"The fax was not handed over for sending to Carol (5550192) after all: it is sent to "
            u"them now."_qs))
            << Shown().toStdString();
        const QMap<QString, QList<int>> after = qvil::test::EngineFaxesByName();
        for (const Recipient& r : three)
            EXPECT_EQ(after.value(r.name).size() - before.value(r.name).size(), 1)
                << r.name.toStdString();
        EXPECT_FALSE(printJob && QFileInfo::exists(home)) << "the job is done";
    }
}

// A sendnow to Pat and Quin whose engine stops while it is handed Quin's fax (Pat's it took): the
// run ends with 1, and its line says, as its box does, that Quin may have the fax, so that a
// script does not send it to him again. The run withdrew the hand-over it gave up on, so the
// engine, once continued, does not send Quin the fax behind what the run said.
TEST_F(PartFailedSendTest, ASendNowWhoseHandOverWasNotAnsweredSaysTheFaxMayHaveGone)
{
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log"_qs;
    const qsizetype logged = qvil::test::ReadFile(errorsLog).size();
    ArmStep(u"Submitted"_qs);
    StartPausing(m_run, u"sendnow;;Pat#Quin#;5550181#5550182#;"_qs + m_document + u"#"_qs);
    ASSERT_TRUE(StoppedAt(u"Submitted"_qs, m_run));
    const platform::ProcessId engine = EngineProcess();
    ASSERT_NE(engine, 0u);
    const auto continueEngine = qScopeGuard([&] { ::kill(pid_t(engine), SIGCONT); });
    ASSERT_EQ(::kill(pid_t(engine), SIGSTOP), 0);
    ASSERT_TRUE(PumpUntil([&] { return platform::process::ProcessStopped(engine); }, kTimeoutMs));
    ASSERT_EQ(::kill(pid_t(m_run.processId()), SIGCONT), 0);
    ASSERT_TRUE(m_run.waitForFinished(kTimeoutMs));
    EXPECT_EQ(m_run.exitCode(), 1);
    const QString line = LastLine(QString::fromUtf8(m_run.readAllStandardError()));
    const QString told = Shown();
    for (const QString& part : { u"handed over for sending to Pat (5550181)"_qs,
             u"may have been handed over for sending to Quin (5550182)"_qs,
             u"the fax engine failed at the fax to Quin (5550182)"_qs }) {
        EXPECT_TRUE(line.contains(part)) << line.toStdString();
        EXPECT_TRUE(told.contains(part)) << told.toStdString();
    }
    // Nobody is left without the fax: the log does not make one up.
    const QString errors = QString::fromUtf8(qvil::test::ReadFile(errorsLog).mid(logged));
    EXPECT_TRUE(errors.contains(u"the fax was handed over for sending to Pat (5550181) and may "
                                u"have been handed over for sending to Quin (5550182)"_qs))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains(u"nobody"_qs)) << errors.toStdString();
    ASSERT_EQ(::kill(pid_t(engine), SIGCONT), 0);
    const QString engineLog = platform::log::LogFolder() + u"/Telvox4.log"_qs;
    EXPECT_TRUE(PumpUntil(
        [&] {
            return qvil::test::ReadFile(engineLog).contains(
                "not carried out: its caller had given up waiting");
        },
        kTimeoutMs))
        << qvil::test::ReadFile(engineLog).toStdString();
    const QMap<QString, QList<int>> faxes = qvil::test::EngineFaxesByName();
    EXPECT_EQ(faxes.value(u"Pat"_qs).size(), 1);
    EXPECT_EQ(faxes.value(u"Quin"_qs).size(), 0) << "the withdrawn hand-over was carried out";
}

// The wizard's send fails, the box is answered, and the user cancels the wizard: the fax was not
// sent to everyone, so the run ends with 1 and the failure's line, as a sendnow would: the
// engine's reason, and who has the fax when some have it.
TEST_F(PartFailedSendTest, AWizardCancelledAfterAFailedSendEndsWithThatFailure)
{
    const struct {
        const char* what;
        int kept;
        QStringList said;
        QString notSaid;
    } cases[] = {
        { "nobody has it", 0,
            { u"the fax engine failed at the fax to Bee (5550199)"_qs,
                u"the fax cannot be stored"_qs },
            u"handed over"_qs },
        { "Bee has it", 1,
            { u"the fax cannot be stored"_qs, u"handed over for sending to Bee (5550199)"_qs,
                u"It was not sent to Cee (5550198), Dee (5550197)."_qs },
            u"The wizard now lists"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_script + u".shown"_qs);
        const platform::Hwnd send = SendPageWithRecipients();
        ASSERT_NE(send, 0u);
        qvil::test::EngineRefusal refusal(c.kept);
        ASSERT_TRUE(refusal.Armed());
        ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
        ASSERT_TRUE(PumpUntil([&] { return !Shown().isEmpty(); }, kTimeoutMs));
        ASSERT_TRUE(win::ClickControl(send, u"btnCancel"_qs).has_value());
        ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kTimeoutMs));
        EXPECT_EQ(m_run.exitCode(), 1);
        const QString line = LastLine(QString::fromUtf8(m_run.readAllStandardError()));
        for (const QString& part : c.said)
            EXPECT_TRUE(line.contains(part)) << line.toStdString();
        EXPECT_FALSE(line.contains(c.notSaid)) << line.toStdString();
    }
}

// sendnow to the three: with the engine refusing the first fax nobody has it, and with it
// refusing the second Bee has it. Either way the box says why in the engine's words, as the
// run's line on its standard error does, and names who has the fax and who has not. A sendnow
// ends there: it says that Bee has the fax, not what a Send again of the wizard would do.
TEST_F(PartFailedSendTest, SendNowSaysTheReasonAndWhoHasTheFax)
{
    const struct {
        const char* what;
        int kept;
        QStringList told; // parts of the box's text
        int faxes; // the engine's faxes of the send
    } cases[] = {
        { "the first refused", 0,
            { u"The fax could not be sent: "_qs, u"Bee (5550199): the fax cannot be stored"_qs },
            0 },
        { "the second refused", 1,
            { u"It was handed over for sending to Bee (5550199)."_qs,
                u"It was not sent to Cee (5550198), Dee (5550197)."_qs,
                u"the fax cannot be stored"_qs },
            1 },
    };
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log"_qs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_script + u".shown"_qs);
        const qsizetype logged = qvil::test::ReadFile(errorsLog).size();
        const QMap<QString, QList<int>> before = qvil::test::EngineFaxesByName();
        qvil::test::EngineRefusal refusal(c.kept);
        ASSERT_TRUE(refusal.Armed());
        qvil::test::StartMainProgram(m_run,
            u"sendnow;;Bee#Cee#Dee#;5550199#5550198#5550197#;"_qs + m_document + u"#"_qs, m_script);
        ASSERT_TRUE(m_run.waitForFinished(kTimeoutMs));
        EXPECT_EQ(m_run.exitCode(), 1);
        const QString error = QString::fromUtf8(m_run.readAllStandardError());
        const qsizetype line = error.indexOf(u"QvilWzrd: "_qs);
        EXPECT_TRUE(line >= 0
            && error.mid(line).section(u'\n', 0, 0).contains(u"the fax cannot be stored"_qs))
            << error.toStdString();
        const QString told = Shown();
        EXPECT_EQ(told.count(u'\n'), 1) << told.toStdString();
        for (const QString& part : c.told)
            EXPECT_TRUE(told.contains(part)) << told.toStdString();
        EXPECT_FALSE(told.contains(u"details are in the log"_qs)) << told.toStdString();
        EXPECT_FALSE(told.contains(u"again"_qs)) << told.toStdString();
        // The log says who has the fax and who has not, and nothing of those who may have it.
        const QString errors = QString::fromUtf8(qvil::test::ReadFile(errorsLog).mid(logged));
        if (c.faxes > 0) {
            EXPECT_TRUE(errors.contains(u"the fax was handed over for sending to Bee (5550199) "
                                        u"and was not handed over to Cee (5550198), Dee "
                                        u"(5550197)"_qs))
                << errors.toStdString();
        }
        EXPECT_FALSE(errors.contains(u"nobody"_qs)) << errors.toStdString();
        const QMap<QString, QList<int>> after = qvil::test::EngineFaxesByName();
        int added = 0;
        for (const Recipient& r : kRecipients)
            added += after.value(r.name).size() - before.value(r.name).size();
        EXPECT_EQ(added, c.faxes);
    }
}

// A print job whose earlier wizard handed it over in part is offered to the others with words
// that say what happened: a transport that took the fax has it queued ("handed over for
// sending"), not faxed; one that may have it is said so, and only then, with where to look: the
// fax console lists no fax sent by e-mail, the mail program does.
TEST_F(PartFailedSendTest, AJobHandedOverInPartIsOfferedWithWordsThatSayWhatHappened)
{
    const QString send
        = u"send\nto 5550101\tAnn\nto 5550102\tBob\nto 5550103\tCid\nhand t1 1 engine\ta\n"
          u"took t1\n"_qs;
    const struct {
        const char* what;
        QString record;
        QStringList told; // in the box and in the log's line
        QStringList notTold;
        QString offeredTo;
        QString lookAt; // in the box only
        QString notLookAt;
    } cases[] = {
        { "Ann took it", send, { u"handed over for sending to Ann (5550101)"_qs },
            { u"faxed to"_qs, u"may have"_qs }, u"Bob (5550102), Cid (5550103)"_qs, {},
            u"Look at"_qs },
        { "Ann took it, the fax service may have it for Bob",
            send + u"hand t2 2 fax service\t\n"_qs,
            { u"handed over for sending to Ann (5550101)"_qs,
                u"may have been handed over for sending to Bob (5550102)"_qs },
            { u"faxed to"_qs }, u"Cid (5550103)"_qs, u"the fax console's outbox"_qs,
            u"mail program"_qs },
        { "Ann took it, the mail program may have it for Bob", send + u"hand t2 2 e-mail\t\n"_qs,
            { u"handed over for sending to Ann (5550101)"_qs,
                u"may have been handed over for sending to Bob (5550102)"_qs },
            { u"faxed to"_qs }, u"Cid (5550103)"_qs,
            u"the Outbox and the Sent Items of your mail program"_qs, u"fax console"_qs },
    };
    const QString log = RootPath(u"appdata/Korvane/QvilOffice/Logs/QvilWzrd.log"_qs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(m_script + u".shown"_qs);
        QFile::remove(log);
        const QString home = JobWithSends(c.record.toUtf8());
        ASSERT_FALSE(home.isEmpty());
        qvil::test::StartMainProgram(m_run, u"new;1;"_qs, m_script);
        const platform::Hwnd cover = qvil::test::WaitForShownForm(kCoverPage, m_run, kTimeoutMs);
        ASSERT_NE(cover, 0u) << Shown().toStdString();
        const QString told = Shown();
        QString line;
        for (const QString& entry : QString::fromUtf8(qvil::test::ReadFile(log)).split(u'\n'))
            if (entry.contains(u"the wizard offers it to"_qs))
                line = entry.trimmed();
        EXPECT_TRUE(line.endsWith(u"offers it to "_qs + c.offeredTo)) << line.toStdString();
        for (const QString& part : c.told) {
            EXPECT_TRUE(told.contains(part)) << told.toStdString();
            EXPECT_TRUE(line.contains(part)) << line.toStdString();
        }
        for (const QString& part : c.notTold) {
            EXPECT_FALSE(told.contains(part)) << told.toStdString();
            EXPECT_FALSE(line.contains(part)) << line.toStdString();
        }
        EXPECT_TRUE(c.lookAt.isEmpty() || told.contains(c.lookAt)) << told.toStdString();
        EXPECT_FALSE(told.contains(c.notLookAt)) << told.toStdString();
        ASSERT_TRUE(win::CloseWindow(cover).has_value());
        ASSERT_TRUE(m_run.waitForFinished(kTimeoutMs));
        EXPECT_FALSE(QFileInfo::exists(home)) << "the user cancelled it";
    }
}

// A print job an earlier wizard handed over to Ann before it ended is offered to Bob and Cid.
// The user lists Ann again in the new wizard, her number written otherwise: the job's record
// says she has the fax, so she is left out with a word, and Bob and Cid get it.
TEST_F(PartFailedSendTest, ANewWizardOfAJobKnowsFromItsRecordWhoHasTheFax)
{
    const QString home = JobWithSends(
        "send\nto 5550101\tAnn\nto 5550102\tBob\nto 5550103\tCid\nhand t1 1 engine\ta\n"
        "took t1\n");
    ASSERT_FALSE(home.isEmpty());
    qvil::test::StartMainProgram(m_run, u"new;1;"_qs, m_script);
    const platform::Hwnd cover = qvil::test::WaitForShownForm(kCoverPage, m_run, kTimeoutMs);
    ASSERT_NE(cover, 0u) << Shown().toStdString();
    ASSERT_TRUE(win::SetControlCheck(cover, u"chkCoverPage"_qs, win::kBstUnchecked));
    ASSERT_TRUE(win::ClickControl(cover, u"btnNext"_qs).has_value());
    const platform::Hwnd send = qvil::test::WaitForShownForm(kSendPage, m_run, kTimeoutMs);
    ASSERT_NE(send, 0u);
    EXPECT_EQ(qvil::test::ListedRecipients(send), (QStringList { u"Bob"_qs, u"Cid"_qs }));
    ASSERT_TRUE(qvil::test::AddRecipient(send, u"Ann"_qs, u"555-0101"_qs, kTimeoutMs));
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return m_run.state() == QProcess::NotRunning; }, kTimeoutMs));
    EXPECT_EQ(m_run.exitCode(), 0) << m_run.readAllStandardError().toStdString();
    // The box that offered the job to Bob and Cid, then the one that names Ann as left out.
    const QStringList told = Shown().split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(told.size(), 2) << Shown().toStdString();
    EXPECT_TRUE(told.value(1).contains(
        u"handed over for sending already to Ann (555-0101), listed before as Ann (5550101),"_qs))
        << told.value(1).toStdString();
    const QMap<QString, QList<int>> faxes = qvil::test::EngineFaxesByName();
    EXPECT_EQ(faxes.value(u"Ann"_qs).size(), 0);
    EXPECT_EQ(faxes.value(u"Bob"_qs).size(), 1);
    EXPECT_EQ(faxes.value(u"Cid"_qs).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(home)) << "the job is done";
}

} // namespace partsend
} // namespace
