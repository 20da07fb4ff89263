// The "fwdrules" verb in an installed root, driven by control name from this process: a rule
// made in the wizard forwards the next fax the tray receives; without the mail program the
// verb only says so.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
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
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WindowDriver.h"
#include "transports/mTelvox.h"

#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace {

namespace win = platform::windows;

constexpr int kFwdTimeoutMs = 60000;

class FwdRulesVerbTest : public qvil::test::InstalledRootTest {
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

    static bool ReceivedAndFiled()
    {
        CBase base;
        if (!base.Init())
            return false;
        for (const CBaseItem& item : base.NewEnum()) {
            if (item.nFolder == 1 && item.nChange == 0)
                return true;
        }
        return false;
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

    QProcess mailStore;
    mailStore.start(platform::InstallDir() + u'/' + outlook::kMailStoreProgram, QStringList());
    ASSERT_TRUE(mailStore.waitForStarted(10000));
    platform::Hwnd window = 0;
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] {
            window = win::FindWindow(outlook::kMailStoreWindowClass, outlook::kMailStoreCaption);
            return window != 0;
        },
        kFwdTimeoutMs));
    std::intptr_t answer = 0;
    ASSERT_EQ(win::SendCopyData(
                  window, 0, 0, outlook::kSendReceiveCommand.toUtf8() + '\0', &answer, 10000),
        0);
    ASSERT_TRUE(smtp.WaitForMails(1, 30000));
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { u"boss@example.test"_qs });
    mailStore.kill();
    mailStore.waitForFinished(10000);
}

TEST_F(FwdRulesVerbTest, WithoutTheMailProgramTheVerbOnlySaysSo)
{
    ASSERT_TRUE(Lang().InitEx(u"qvilwzrd"_qs));
    const QString script = RootPath(u"dialogs.txt"_qs);
    qvil::test::WriteFile(script, "1\n");
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"fwdrules"_qs, script);
    ASSERT_TRUE(wizard.waitForFinished(kFwdTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);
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
