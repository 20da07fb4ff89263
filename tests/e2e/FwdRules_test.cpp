// The "fwdrules" verb in an installed root, driven by control name from this process: a rule
// made in the wizard forwards the next fax the tray receives; without the mail program the
// verb only says so.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/ComCall.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WindowDriver.h"
#include "transports/mTelvox.h"

#include <QDir>
#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace {

namespace win = platform::windows;

constexpr int kFwdTimeoutMs = 60000;

class FwdRulesVerbTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void TearDown() override
    {
        // Every program with a window in this root was started here (the tray, a main program
        // the class started): none outlives the test, whatever step failed.
        for (const win::WindowInfo& w : win::EnumWindows()) {
            if (w.process != platform::ProcessId(::getpid()))
                ::kill(static_cast<pid_t>(w.process), SIGKILL);
        }
        InstalledRootTest::TearDown();
    }

    // A shown form of the main program by its caption, failing the test when none comes.
    static platform::Hwnd Form(const QString& caption, const QProcess& program)
    {
        const platform::Hwnd form = qvil::test::WaitForShownForm(caption, program, kFwdTimeoutMs);
        EXPECT_NE(form, 0u) << caption.toStdString();
        return form;
    }

    static bool ReceivedAndFiled() { return FiledReceived() > 0; }

    // The received faxes recorded and filed so far.
    static int FiledReceived()
    {
        CBase base;
        if (!base.Init())
            return 0;
        int filed = 0;
        for (const CBaseItem& item : base.NewEnum()) {
            if (item.nFolder == 1 && item.nChange == 0)
                ++filed;
        }
        return filed;
    }

    // The mail store's programs that run in this test's root.
    static int StoreProgramsRunning()
    {
        const QString root = QDir::cleanPath(platform::WorldRoot());
        int running = 0;
        for (const platform::process::ProcessEntry& p : platform::process::ListProcesses()) {
            if (p.name == outlook::kMailStoreProgram
                && platform::process::ProcessWorldRoot(p.pid) == root)
                ++running;
        }
        return running;
    }
};

TEST_F(FwdRulesVerbTest, ARuleMadeInTheWizardForwardsTheNextReceivedFax)
{
    telvox::RegisterTelvoxClasses();
    ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
    QString error;
    ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
    ASSERT_TRUE(Lang().InitEx(u"qvilwzrd"_qs));
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup",
        { u"--mail-store"_qs, QStringLiteral("--smtp=127.0.0.1:%1").arg(smtp.Port()),
            u"--mail-address=fax@qvil.test"_qs });
    ASSERT_TRUE(setup.waitForFinished(kFwdTimeoutMs));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    mConfig::SetImport2OutlookEnabled(true);
    // As a program that switches forwarding on without a rule does: it asks for a new one.
    mFwdRule::SetFwdRulesEnabled(true);

    const QString script = RootPath(u"dialogs.txt"_qs);
    qvil::test::WriteFile(script, QByteArray());
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"fwdrules;new;"_qs, script);
    platform::Hwnd step = Form(u"Fax forwarding wizard - Step 1"_qs, wizard);
    ASSERT_NE(step, 0u);
    ASSERT_TRUE(
        win::SetControlText(step, u"txtRuleName"_qs, u"From the front desk"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(step, u"optSelected"_qs).has_value());
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return win::GetControlCheck(step, u"optSelected"_qs).value_or(0) == 1; },
        kFwdTimeoutMs));
    ASSERT_TRUE(win::ClickControl(step, u"btnAdd"_qs).has_value());
    const platform::Hwnd sender = Form(u"Sender"_qs, wizard);
    ASSERT_NE(sender, 0u);
    ASSERT_TRUE(win::SetControlText(sender, u"txtName"_qs, u"Front desk"_qs).has_value());
    ASSERT_TRUE(win::SetControlText(sender, u"txtFaxNumber"_qs, u"555-0101"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(sender, u"btnAdd"_qs).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(sender, kFwdTimeoutMs));
    const auto senders = win::GetListRows(step, u"lvFrom"_qs);
    ASSERT_TRUE(senders.has_value());
    ASSERT_EQ(senders->size(), 1u);
    EXPECT_EQ((*senders)[0].cells, (QStringList { u"Front desk"_qs, u"555-0101"_qs }));
    ASSERT_TRUE(win::ClickControl(step, u"btnNext"_qs).has_value());

    step = Form(u"Fax forwarding wizard - Step 2"_qs, wizard);
    ASSERT_NE(step, 0u);
    ASSERT_TRUE(win::ClickControl(step, u"btnAdd"_qs).has_value());
    const platform::Hwnd recipient = Form(u"Recipient"_qs, wizard);
    ASSERT_NE(recipient, 0u);
    ASSERT_TRUE(win::SetControlText(recipient, u"txtName"_qs, u"Boss"_qs).has_value());
    ASSERT_TRUE(
        win::SetControlText(recipient, u"txtEmail"_qs, u"boss@example.test"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(recipient, u"btnOK"_qs).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(recipient, kFwdTimeoutMs));
    ASSERT_TRUE(win::ClickControl(step, u"btnNext"_qs).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(step, kFwdTimeoutMs));

    const platform::Hwnd rules = Form(u"Fax forwarding rules"_qs, wizard);
    ASSERT_NE(rules, 0u);
    const auto rows = win::GetListRows(rules, u"lvRules"_qs);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].cells.value(0), u"From the front desk"_qs);
    EXPECT_EQ((*rows)[0].check, win::kBstChecked);
    EXPECT_TRUE((*rows)[0].selected);
    EXPECT_EQ(win::GetControlCheck(rules, u"chkEnabled"_qs).value_or(-1), win::kBstChecked);
    EXPECT_EQ(win::GetControlText(rules, u"rtfRuleDesc"_qs).value_or(QString()),
        u"Forward faxes from Front desk (555-0101)\nto Boss (boss@example.test)"_qs);
    ASSERT_TRUE(win::ClickControl(rules, u"btnOK"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kFwdTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), QByteArray());

    // The tray receives a fax from the rule's sender; the mail store's program sends the forward.
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    page.bits[1000] = '\xFF';
    const QString document = RootPath(u"doc.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error)) << error.toStdString();
    TelvoxSendJob job;
    job.Document = document;
    job.Numbers = { QString(), u"5550102"_qs };
    job.Names = { QString(), u"Bob"_qs };
    job.TSID = u"5550101"_qs;
    ASSERT_TRUE(mTelvox::SendTelvox(job));
    ASSERT_TRUE(qvil::test::PumpUntil([] { return ReceivedAndFiled(); }, kFwdTimeoutMs))
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString()
        << QDir(mLogger::GetLogFolder()).entryList().join(u" "_qs).toStdString();

    // Nobody starts the mail program: the forward leaves by itself.
    ASSERT_TRUE(smtp.WaitForMails(1, kFwdTimeoutMs))
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { u"boss@example.test"_qs });
}

// The tray alone (no mail program, no store program running) files faxes from a rule's sender
// and each forward leaves the machine by itself, once. A forward the server turns away for now
// waits in the Outbox with the server's reason, also while later forwards go, until its next try
// comes.
TEST_F(FwdRulesVerbTest, TheTrayAloneForwardsEachFaxOnceAndARefusedForwardWaitsWithItsReason)
{
    telvox::RegisterTelvoxClasses();
    ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
    QString error;
    ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup",
        { u"--mail-store"_qs, QStringLiteral("--smtp=127.0.0.1:%1").arg(smtp.Port()),
            u"--mail-address=fax@qvil.test"_qs });
    ASSERT_TRUE(setup.waitForFinished(kFwdTimeoutMs));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    mConfig::SetImport2OutlookEnabled(true);
    mFwdRule::SetFwdRulesEnabled(true);
    FwdRule rule;
    mFwdRule::NewFwdRule(rule);
    rule.Name = u"Front desk"_qs;
    rule.Enabled = true;
    rule.FromAll = false;
    rule.From = { FwdSender { u"Front desk"_qs, u"555-0101"_qs, {}, {}, {} } };
    rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ rule }));

    mFaxCommon::RunAndNotifyFaxConsole(QString());
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    page.bits[1000] = '\xFF';
    const QString document = RootPath(u"doc.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error)) << error.toStdString();
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto outbox = (*store)->DefaultFolder(outlook::kFolderOutbox);
    const auto sent = (*store)->DefaultFolder(outlook::kFolderSentItems);
    ASSERT_TRUE(outbox && sent);
    // The forwards a folder holds (the tray files the sent faxes in the Sent Items too).
    const auto forwards = [&](std::int64_t folder) {
        std::vector<QString> found;
        for (const QString& id : (*store)->ItemIds(folder)) {
            if ((*store)
                    ->ItemText(id, outlook::PropertyKey(outlook::tags::kDisplayTo))
                    .value_or(QString())
                    .contains(u"boss@example.test"_qs))
                found.push_back(id);
        }
        return found;
    };
    const auto errors = [] {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    };
    const auto receiveOne = [&](int count) {
        TelvoxSendJob job;
        job.Document = document;
        job.Numbers = { QString(), u"5550102"_qs };
        job.Names = { QString(), u"Bob"_qs };
        job.TSID = u"5550101"_qs;
        ASSERT_TRUE(mTelvox::SendTelvox(job));
        ASSERT_TRUE(qvil::test::PumpUntil([&] { return FiledReceived() == count; }, kFwdTimeoutMs))
            << errors();
    };
    // Done when no one-shot send of the store runs any more: nothing can reach the server then.
    const auto sendsEnded = [&] {
        return qvil::test::PumpUntil([&] { return StoreProgramsRunning() == 0; }, kFwdTimeoutMs);
    };

    ASSERT_NO_FATAL_FAILURE(receiveOne(1));
    ASSERT_TRUE(smtp.WaitForMails(1, kFwdTimeoutMs)) << errors();
    ASSERT_TRUE(sendsEnded());
    EXPECT_EQ(smtp.Mails().size(), 1u);
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { u"boss@example.test"_qs });
    EXPECT_EQ(forwards(sent->id).size(), 1u);
    EXPECT_TRUE((*store)->ItemIds(outbox->id).empty());

    smtp.RefuseRecipientsWith("452 4.2.2 mailbox full for now");
    ASSERT_NO_FATAL_FAILURE(receiveOne(2));
    std::vector<QString> waiting;
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] {
            waiting = (*store)->ItemIds(outbox->id);
            return waiting.size() == 1
                && !(*store)
                        ->ItemText(waiting.front(), outlook::kSendErrorKey)
                        .value_or(QString())
                        .isEmpty();
        },
        kFwdTimeoutMs))
        << errors();
    EXPECT_TRUE((*store)
                    ->ItemText(waiting.front(), outlook::kSendErrorKey)
                    .value_or(QString())
                    .contains(u"452 4.2.2 mailbox full for now"_qs))
        << (*store)->ItemText(waiting.front(), outlook::kSendErrorKey)->toStdString();
    EXPECT_TRUE(QString::fromStdString(errors()).contains(u"stays in the Outbox"_qs)) << errors();
    ASSERT_TRUE(sendsEnded());
    EXPECT_EQ(smtp.Mails().size(), 1u);

    smtp.RefuseRecipientsWith({});
    ASSERT_NO_FATAL_FAILURE(receiveOne(3));
    ASSERT_TRUE(smtp.WaitForMails(2, kFwdTimeoutMs)) << errors();
    ASSERT_TRUE(sendsEnded());
    EXPECT_EQ(smtp.Mails().size(), 2u) << "the forward turned away went before its time";
    EXPECT_EQ((*store)->ItemIds(outbox->id), waiting);

    // Its time has come (the test moves it, as the minutes passing would): the tray sends it.
    auto held = (*store)->Load(waiting.front());
    ASSERT_TRUE(held);
    held->props[outlook::kSendRetryKey]
        = outlook::Variant(QDateTime::currentDateTimeUtc().addSecs(-1));
    ASSERT_TRUE((*store)->Save(*held));
    ASSERT_TRUE(smtp.WaitForMails(3, kFwdTimeoutMs)) << errors();
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return (*store)->ItemIds(outbox->id).empty(); }, kFwdTimeoutMs));
    ASSERT_TRUE(sendsEnded());
    EXPECT_EQ(smtp.Mails().size(), 3u) << "each forward reaches the server once";
    const std::vector<QString> filed = forwards(sent->id);
    ASSERT_EQ(filed.size(), 3u);
    for (const QString& id : filed)
        EXPECT_FALSE((*store)->ItemText(id, outlook::kSendErrorKey).has_value());
}

// Mail that did not go waits in the Outbox and the tray sends it again by itself when its time
// comes: while the tray runs, and at the tray's start for a time that came while it did not. A
// refusal for good (5xx) keeps the server's own words and is not tried again by itself.
TEST_F(FwdRulesVerbTest, TheTraySendsWaitingMailAgainByItselfButNotARefusalForGood)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup",
        { u"--mail-store"_qs, QStringLiteral("--smtp=127.0.0.1:%1").arg(smtp.Port()),
            u"--mail-address=fax@qvil.test"_qs });
    ASSERT_TRUE(setup.waitForFinished(kFwdTimeoutMs));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    outlook::RegisterOutlookClasses();
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto outbox = (*store)->DefaultFolder(outlook::kFolderOutbox);
    const auto sent = (*store)->DefaultFolder(outlook::kFolderSentItems);
    ASSERT_TRUE(outbox && sent);
    const auto errors = [] {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    };
    const auto reason = [&](const QString& id) {
        return (*store)->ItemText(id, outlook::kSendErrorKey).value_or(QString());
    };
    const auto in = [&](const outlook::FolderInfo& folder, const QString& id) {
        const std::vector<QString> ids = (*store)->ItemIds(folder.id);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // Queued as the suite queues a forward or an e-mail fax: the object model's Send, which
    // starts its delivery at once. Done once that delivery has ended, with the server's answer.
    const auto queue = [&](const QString& to) {
        QString id;
        try {
            const auto session = mMailFuncs::GetRDOSession();
            const auto folder
                = comcall::Call(session, u"GetDefaultFolder"_qs, { mMailFuncs::kOutbox })
                      .ToObject();
            const auto item
                = comcall::Call(comcall::GetObj(folder, u"Items"_qs), u"Add"_qs, { u"IPM.Note"_qs })
                      .ToObject();
            comcall::Put(item, u"Subject"_qs, QString(u"For " + to));
            comcall::Put(item, u"To"_qs, to);
            comcall::Call(item, u"Save"_qs);
            id = comcall::Get(item, u"EntryID"_qs).ToText().value_or(QString());
            comcall::Call(item, u"Send"_qs);
        } catch (const comcall::ComCallFailed& failed) {
            ADD_FAILURE() << failed.description.toStdString();
        }
        EXPECT_TRUE(qvil::test::PumpUntil(
            [&] { return !reason(id).isEmpty() && StoreProgramsRunning() == 0; }, kFwdTimeoutMs))
            << errors();
        return id;
    };
    const auto trayEnded = [] {
        for (const win::WindowInfo& w : win::EnumWindows()) {
            if (w.caption == WmCopyDataCommand::kTrayCaption)
                ::kill(static_cast<pid_t>(w.process), SIGTERM);
        }
        return qvil::test::PumpUntil(
            [] { return !win::FindWindow(QString(), WmCopyDataCommand::kTrayCaption); },
            kFwdTimeoutMs);
    };

    // While the tray runs, a mail the server turns away for now goes when its time comes (the
    // test moves the time, as the minutes passing would).
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    smtp.RefuseRecipientsWith("451 4.3.0 Try again later");
    const QString later = queue(u"carol@example.test"_qs);
    EXPECT_EQ(reason(later), u"451 4.3.0 Try again later"_qs);
    EXPECT_TRUE(in(*outbox, later));
    smtp.RefuseRecipientsWith({});
    auto waiting = (*store)->Load(later);
    ASSERT_TRUE(waiting);
    waiting->props[outlook::kSendRetryKey]
        = outlook::Variant(QDateTime::currentDateTimeUtc().addSecs(-1));
    ASSERT_TRUE((*store)->Save(*waiting));
    ASSERT_TRUE(smtp.WaitForMails(1, 2 * kFwdTimeoutMs)) << errors();
    EXPECT_TRUE(qvil::test::PumpUntil([&] { return in(*sent, later); }, kFwdTimeoutMs));
    ASSERT_TRUE(trayEnded());

    // While no tray runs: one mail refused for good, one turned away for now.
    smtp.RefuseRecipientsWith("550 5.1.1 mailbox unavailable: ann@example.test");
    const QString refused = queue(u"ann@example.test"_qs);
    smtp.RefuseRecipientsWith("451 4.3.0 Try again later");
    const QString waitingOne = queue(u"bob@example.test"_qs);
    smtp.RefuseRecipientsWith({});
    ASSERT_EQ(smtp.Mails().size(), 1u);

    // The tray's start sends what is due (the test moves the time of the one turned away, as
    // the minutes passing would), but not the refusal for good.
    waiting = (*store)->Load(waitingOne);
    ASSERT_TRUE(waiting);
    waiting->props[outlook::kSendRetryKey]
        = outlook::Variant(QDateTime::currentDateTimeUtc().addSecs(-1));
    ASSERT_TRUE((*store)->Save(*waiting));
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_TRUE(smtp.WaitForMails(2, kFwdTimeoutMs)) << errors();
    EXPECT_TRUE(qvil::test::PumpUntil(
        [&] { return in(*sent, waitingOne) && StoreProgramsRunning() == 0; }, kFwdTimeoutMs));
    EXPECT_EQ(smtp.Mails().size(), 2u);
    EXPECT_EQ(smtp.Mails().back().recipients, QStringList { u"bob@example.test"_qs });
    EXPECT_TRUE(in(*outbox, refused));
    EXPECT_EQ(reason(refused), u"550 5.1.1 mailbox unavailable: ann@example.test"_qs);
    EXPECT_TRUE(QString::fromStdString(errors()).contains(
        u"550 5.1.1 mailbox unavailable: ann@example.test"_qs))
        << errors();
}

TEST_F(FwdRulesVerbTest, WithoutTheMailProgramTheVerbOnlySaysSo)
{
    ASSERT_TRUE(Lang().InitEx(u"qvilwzrd"_qs));
    const QString script = RootPath(u"dialogs.txt"_qs);
    qvil::test::WriteFile(script, "1\n");
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"fwdrules"_qs, script);
    ASSERT_TRUE(wizard.waitForFinished(kFwdTimeoutMs));
    // The rules were asked for and cannot be had: a failed run, as every refused verb's.
    EXPECT_EQ(wizard.exitCode(), 1);
    const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"));
    EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
    EXPECT_TRUE(shown.contains(Lang().Item(u"LID_NO_OFFICE_OUTLOOK"_qs))) << shown.toStdString();
    EXPECT_FALSE(win::FindWindow(QString(), u"Fax forwarding rules"_qs));
}

// A program that switches forwarding on by the class's ProgID while no rule is stored gets the
// wizard for the first rule; cancelled, the rules window stays, and a second "fwdrules" brings
// it forward instead of opening another.
TEST_F(FwdRulesVerbTest, TheSwitchTurnedOnByProgIdAsksForTheFirstRuleInOneWindow)
{
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup",
        { u"--mail-store"_qs, u"--smtp=127.0.0.1:9"_qs, u"--mail-address=fax@qvil.test"_qs });
    ASSERT_TRUE(setup.waitForFinished(kFwdTimeoutMs));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"_RunWatchpost"_qs, 0);

    QProcess client;
    client.setWorkingDirectory(Root());
    // Into files: the main program it starts keeps them, and a pipe closed under it would end
    // it at its first line of output.
    client.setStandardOutputFile(RootPath(u"client.out"_qs));
    client.setStandardErrorFile(RootPath(u"client.err"_qs));
    client.start(QStringLiteral(QVIL_INIT_CLIENT),
        { u"get:FwdRulesEnabled"_qs, u"put:FwdRulesEnabled"_qs, u"b:1"_qs });
    ASSERT_TRUE(client.waitForFinished(kFwdTimeoutMs));
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_EQ(qvil::test::ReadFile(RootPath(u"client.out"_qs)), QByteArray("ok False\nok \n"));
    const platform::Hwnd step = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
        u"Fax forwarding wizard - Step 1"_qs, kFwdTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(step, 0u);
    ASSERT_TRUE(win::ClickControl(step, u"btnCancel"_qs).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(step, kFwdTimeoutMs));
    const platform::Hwnd rules = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
        u"Fax forwarding rules"_qs, kFwdTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(rules, 0u);
    const auto rows = win::GetListRows(rules, u"lvRules"_qs);
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->empty());

    QProcess second;
    qvil::test::StartMainProgram(second, u"fwdrules"_qs, RootPath(u"dialogs.txt"_qs));
    ASSERT_TRUE(second.waitForFinished(kFwdTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    int shown = 0;
    for (const win::WindowInfo& w : win::EnumWindows())
        shown += w.caption == u"Fax forwarding rules" ? 1 : 0;
    EXPECT_EQ(shown, 1);

    ASSERT_TRUE(win::CloseWindow(rules).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(rules, kFwdTimeoutMs));
    // Nothing was stored: the switch stays as the caller set it, with no rule.
    QList<FwdRule> stored;
    mFwdRule::LoadFwdRules(stored);
    EXPECT_TRUE(stored.isEmpty());
}

} // namespace
