// The options dialog's journey in a fresh root, real programs driven by control name from this
// process: "config;" sets the folders, automatic printing, a forwarding rule made in the wizard
// and the sound of a received fax; the next fax, received while the tray runs, goes where the
// dialog said.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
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
#include "platform/forms/WindowHandles.h"
#include "platform/tray/SoundPlayer.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "sending_profiles/mSendingProfile.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mTelvox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <functional>
#include <unistd.h>

namespace {

namespace win = platform::windows;
// Upper bound in milliseconds for a single wait, not for a whole journey; the window tool gets the
// same value as its --wait.
constexpr int kJourneyTimeoutMs = 60000;

// Polls done about every 50 ms until it holds or the deadline passes. The pause runs an event loop
// instead of sleeping, so this process goes on handling its own events meanwhile. The last call,
// after the deadline, catches a condition that came true during the final pause.
bool JourneyWaitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(kJourneyTimeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// Counts the items whose nFolder equals folder, opening the base anew on each call. A base that
// cannot be opened counts as 0, so a wait on the count simply tries again.
std::size_t JourneyRecords(std::int32_t folder)
{
    CBase base;
    if (!base.Init())
        return 0;
    std::size_t count = 0;
    for (const CBaseItem& item : base.NewEnum())
        count += item.nFolder == folder ? 1 : 0;
    return count;
}

// Prepares a root with the programs installed and the fax engine and mail store registered.
// Windows are driven in two ways: win:: calls go from this process by window handle, while WinCtl
// and ClickLater start the window tool, which finds its window by caption. WinCtl waits for the
// tool and checks its exit code; ClickLater leaves it running.
class ConfigJourneyTest : public qvil::test::WorldRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // Child processes inherit the environment, so the programs started here are not given the
        // address of the session bus of whoever runs the tests. TearDown puts the value back.
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // A fatal assertion inside a called function returns from that function alone; the wrapper
        // makes the caller stop as well.
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        // Loads the texts of the options program, so that expected messages can be built from the
        // same LID_ entries the dialog uses.
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    }
    void TearDown() override
    {
        // No QProcess here holds the tray program, so it is found by its window and killed by the
        // process id of that window. Without such a window there is nothing to kill.
        const auto info = win::GetWindowInfo(
            win::FindWindow(WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption));
        if (info)
            ::kill(static_cast<pid_t>(info->process), SIGKILL);
        telvox::StopEngineServer();
        if (!m_previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        WorldRootTest::TearDown();
    }
    // A click whose handler opens a modal window answers only when that window closes: it
    // goes from another process, left running.
    static void ClickLater(QProcess& run, const QString& caption, const QString& control)
    {
        // The caller keeps run alive and waits for it after closing the modal window: destroying a
        // QProcess that is still running would kill the tool in the middle of its click.
        run.start(qvil::test::WinCtlProgram(),
            { u"--caption"_qs, caption, u"--shown"_qs, u"--wait"_qs,
                QString::number(kJourneyTimeoutMs), u"click"_qs, control });
    }
    static void WinCtl(const QString& caption, const QStringList& command)
    {
        // The tool itself waits for a shown window of this caption, so a caller may name a window
        // that the previous step is only just opening.
        const auto run
            = qvil::test::RunWinCtl(QStringList { u"--caption"_qs, caption, u"--shown"_qs,
                                        u"--wait"_qs, QString::number(kJourneyTimeoutMs) }
                + command);
        ASSERT_EQ(run.exitCode, 0)
            << command.join(u' ').toStdString() << ": " << run.err.toStdString();
    }

    QByteArray m_previousBus;
};

// The dialog's settings are judged by what one received fax causes: a record, a file on disk, an
// item in the mail folder, a sound, a forwarded mail and, where CUPS can be used, a printed page.
// Without CUPS the printer steps drop out and the rest runs the same.
TEST_F(ConfigJourneyTest, WhatTheDialogSetsIsWhereTheNextFaxGoes)
{
    UseMachineCups();
    QString error;
    std::unique_ptr<qvil::test::CupsFilePrinter> printer;
    if (qvil::test::CupsUnavailableReason().isEmpty()) {
        // The process id in the name keeps the printers of runs going on at the same time apart.
        printer = qvil::test::CupsFilePrinter::Add(
            QStringLiteral("QvilTest%1Options").arg(::getpid()), {}, {}, &error);
        ASSERT_TRUE(printer) << error.toStdString();
    }

    // The receiver has to stand before the setup runs, because its port goes into the setup's
    // --smtp argument.
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup",
        { u"--mail-store"_qs, u"--smtp=127.0.0.1:%1"_qs.arg(smtp.Port()),
            u"--mail-address=fax@qvil.test"_qs });
    ASSERT_TRUE(setup.waitForFinished(kJourneyTimeoutMs));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    {
        // The picker further down selects this folder by its path, so it must exist before the
        // dialog opens. The braces let go of the store before other programs work with it.
        auto store = outlook::MailStore::Open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(
            (*store)->AddFolder((*store)->DefaultFolder(outlook::kFolderInbox)->id, u"Faxes"_qs));
    }
    const QString disk = RootPath(u"Received faxes"_qs);
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString wav = RootPath(u"fax-came.wav"_qs);
    // A copy under a name of its own: finding fax-came.wav in the sound record later shows that
    // the file chosen in the dialog was used, and not the installed one.
    ASSERT_TRUE(QFile::copy(platform::InstallDir() + u"/Sounds/Recived.wav", wav));

    // The dialog, driven as a person would.
    QProcess wizard;
    wizard.start(platform::InstallDir() + u"/QvilWzrd", { u"config;"_qs });
    const QString options = u"QvilOffice Options"_qs;
    const platform::Hwnd form = qvil::test::WaitForShownForm(options, wizard, kJourneyTimeoutMs);
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(win::SelectTabByKey(form, u"ctlTab"_qs, u"Routing"_qs).has_value());
    QProcess folders;
    ClickLater(folders, options, u"btnConfigureFolders"_qs);
    const QString foldersCaption = u"Configure Fax folders"_qs;
    ASSERT_NO_FATAL_FAILURE(WinCtl(foldersCaption, { u"settext"_qs, u"txtIncomingFld"_qs, disk }));
    QProcess pick;
    // A second modal window on top of the first. This click ends when cmdOK closes "Select
    // Folder", and the earlier one when btnOK closes the folders window, so pick is waited for
    // before folders.
    ClickLater(pick, foldersCaption, u"btnBrwsIncomingOutlookFld"_qs);
    ASSERT_NO_FATAL_FAILURE(WinCtl(u"Select Folder"_qs,
        { u"selecttext"_qs, u"lstFolders"_qs, u"Personal Folders\\Inbox\\Faxes"_qs }));
    ASSERT_NO_FATAL_FAILURE(WinCtl(u"Select Folder"_qs, { u"click"_qs, u"cmdOK"_qs }));
    ASSERT_TRUE(pick.waitForFinished(kJourneyTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(WinCtl(foldersCaption, { u"click"_qs, u"btnOK"_qs }));
    ASSERT_TRUE(folders.waitForFinished(kJourneyTimeoutMs));
    // The fax printers are never offered: without a machine printer there is nothing to pick.
    if (printer) {
        ASSERT_NO_FATAL_FAILURE(WinCtl(options, { u"check"_qs, u"chkAutoprint"_qs, u"1"_qs }));
        ASSERT_NO_FATAL_FAILURE(
            WinCtl(options, { u"selecttext"_qs, u"cboPrinters"_qs, printer->Name() }));
    }
    // The forwarding rule, made in the wizard the rules page opens. With no rule yet, "New..."
    // is disabled and ticking the switch is what runs it.
    ASSERT_TRUE(win::SelectTabByKey(form, u"ctlTab"_qs, u"FwdRules"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(form, u"chkRulesEnabled"_qs).has_value());
    platform::Hwnd step = qvil::test::WaitForShownForm(
        u"Fax forwarding wizard - Step 1"_qs, wizard, kJourneyTimeoutMs);
    ASSERT_NE(step, 0u);
    ASSERT_TRUE(win::SetControlText(step, u"txtRuleName"_qs, u"To the boss"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(step, u"optSelected"_qs).has_value());
    // Waits until the option reads back as set, so that the click on btnAdd comes after the choice
    // has taken effect.
    ASSERT_TRUE(JourneyWaitUntil(
        [&] { return win::GetControlCheck(step, u"optSelected"_qs).value_or(0) == 1; }));
    ASSERT_TRUE(win::ClickControl(step, u"btnAdd"_qs).has_value());
    const platform::Hwnd sender
        = qvil::test::WaitForShownForm(u"Sender"_qs, wizard, kJourneyTimeoutMs);
    ASSERT_NE(sender, 0u);
    ASSERT_TRUE(win::SetControlText(sender, u"txtName"_qs, u"Front desk"_qs).has_value());
    ASSERT_TRUE(win::SetControlText(sender, u"txtFaxNumber"_qs, u"555-0101"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(sender, u"btnAdd"_qs).has_value());
    // The sender window is modal, so the step's own buttons are used again only after it has
    // ended.
    ASSERT_TRUE(win::WaitForWindowEnd(sender, kJourneyTimeoutMs));
    ASSERT_TRUE(win::ClickControl(step, u"btnNext"_qs).has_value());
    // Each wizard step is a window of its own, hence the new handle. No exceptions were asked for,
    // so FollowingStep goes from the senders straight to the recipients, and it is the recipients
    // window that bears the caption "Step 2".
    step = qvil::test::WaitForShownForm(
        u"Fax forwarding wizard - Step 2"_qs, wizard, kJourneyTimeoutMs);
    ASSERT_NE(step, 0u);
    ASSERT_TRUE(win::ClickControl(step, u"btnAdd"_qs).has_value());
    const platform::Hwnd recipient
        = qvil::test::WaitForShownForm(u"Recipient"_qs, wizard, kJourneyTimeoutMs);
    ASSERT_NE(recipient, 0u);
    ASSERT_TRUE(win::SetControlText(recipient, u"txtName"_qs, u"Boss"_qs).has_value());
    ASSERT_TRUE(
        win::SetControlText(recipient, u"txtEmail"_qs, u"boss@example.test"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(recipient, u"btnOK"_qs).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(recipient, kJourneyTimeoutMs));
    // On the recipients step, the last one, btnNext finishes the wizard, so the wait is for the
    // window's end and not for another step.
    ASSERT_TRUE(win::ClickControl(step, u"btnNext"_qs).has_value());
    ASSERT_TRUE(win::WaitForWindowEnd(step, kJourneyTimeoutMs));
    // Back on the page: the new rule is ticked and selected, and its description underlines
    // the replaced words on both sides of the line break.
    std::vector<win::ListRowInfo> rows;
    // A failed read becomes an empty list and is tried again; the rule reaches the page some time
    // after the wizard's window has gone.
    ASSERT_TRUE(JourneyWaitUntil([&] {
        rows = win::GetListRows(form, u"lvRules"_qs).value_or(std::vector<win::ListRowInfo> {});
        return !rows.empty();
    }));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells.value(0), u"To the boss"_qs);
    EXPECT_EQ(rows[0].check, win::kBstChecked);
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(win::GetControlCheck(form, u"chkRulesEnabled"_qs).value_or(-1), win::kBstChecked);
    EXPECT_EQ(win::GetControlText(form, u"rtfRuleDesc"_qs).value_or(QString()),
        u"Forward faxes from Front desk (555-0101)\nto Boss (boss@example.test)"_qs);
    QStringList underlined;
    // The second link shows whether positions are converted correctly. With CR LF between the
    // lines, "Boss" is character 46 of the description, counted from 1; in the control's text,
    // where the break is one character, it starts at 44, counted from 0. A slip there would shift
    // the underlined words.
    for (const win::TextRunInfo& run :
        win::GetTextRuns(form, u"rtfRuleDesc"_qs).value_or(std::vector<win::TextRunInfo> {})) {
        if (run.underline) {
            EXPECT_EQ(run.color, u"#0000ff") << run.text.toStdString();
            underlined << run.text;
        }
    }
    EXPECT_EQ(
        underlined, (QStringList { u"Front desk (555-0101)"_qs, u"Boss (boss@example.test)"_qs }));

    ASSERT_TRUE(win::SelectTabByKey(form, u"ctlTab"_qs, u"Sounds"_qs).has_value());
    // The index is part of the control's name. The box is ticked before the path is typed, and
    // both belong to the same sound.
    ASSERT_NO_FATAL_FAILURE(WinCtl(options, { u"check"_qs, u"chkSound(4)"_qs, u"1"_qs }));
    ASSERT_NO_FATAL_FAILURE(WinCtl(options, { u"settext"_qs, u"txtSound(4)"_qs, wav }));
    ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kJourneyTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);
    // The wizard has exited by now, so these values come from the stored configuration: the disk
    // folder as typed and the mail folder as picked.
    EXPECT_EQ(mConfig::GetFaxInboxPath(), disk);
    EXPECT_EQ(mConfig::GetOtlkInboxPath(), u"Personal Folders\\Inbox\\Faxes"_qs);

    // The next fax, received while the tray runs.
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    // One byte of set bits keeps the page from being blank. A row of 1728 dots at one bit each
    // takes 216 bytes, so byte 1000 lies in row 4, counted from 0, 136 bytes in.
    page.bits[1000] = '\xFF';
    const QString document = RootPath(u"doc.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error));
    TelvoxSendJob job;
    job.Document = document;
    // The one recipient stands at index 1 in both lists, with entry 0 left empty, so number and
    // name stay paired by index.
    job.Numbers = { QString(), u"5550102"_qs };
    job.Names = { QString(), u"Bob"_qs };
    // The digits of the rule's sender, entered as 555-0101 in the wizard. The forward expected at
    // the end depends on the two being matched in spite of the hyphen.
    job.TSID = u"5550101"_qs;
    ASSERT_TRUE(mTelvox::SendTelvox(job));
    // The fax is handled by other processes, so on a timeout their error log is printed with the
    // failure.
    ASSERT_TRUE(JourneyWaitUntil([] { return JourneyRecords(1) == 1; }))
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    // The file, the mail item, the page and the sound are checked with EXPECT, so that one missing
    // result does not keep the others from being looked at.
    EXPECT_TRUE(JourneyWaitUntil(
        [&] { return !QDir(disk).entryList({ u"*.tif"_qs }, QDir::Files).isEmpty(); }));
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto faxes
        = (*store)->SubFolder((*store)->DefaultFolder(outlook::kFolderInbox)->id, u"Faxes"_qs);
    ASSERT_TRUE(faxes.has_value());
    EXPECT_TRUE(JourneyWaitUntil([&] { return (*store)->ItemIds(faxes->id).size() == 1; }));
    if (printer) {
        EXPECT_EQ(printer->WaitForPdfPages(kJourneyTimeoutMs), 1);
    }
    EXPECT_TRUE(JourneyWaitUntil([&] {
        return qvil::test::ReadFile(platform::tray::SoundRecordPath()).contains("fax-came.wav");
    })) << qvil::test::ReadFile(platform::tray::SoundRecordPath()).toStdString();

    // The forward, which the mail store's program delivers.
    QProcess mailStore;
    mailStore.start(platform::InstallDir() + u'/' + outlook::kMailStoreProgram, QStringList());
    ASSERT_TRUE(mailStore.waitForStarted(10000));
    platform::Hwnd window = 0;
    ASSERT_TRUE(JourneyWaitUntil([&] {
        // waitForStarted only tells that the process runs; its window, which takes the command,
        // comes later and is polled for.
        window = win::FindWindow(outlook::kMailStoreWindowClass, outlook::kMailStoreCaption);
        return window != 0;
    }));
    std::intptr_t answer = 0;
    // The command travels as UTF-8 with a closing zero byte. A result of 0 tells only that the
    // message got through; the delivery itself is awaited at the SMTP receiver.
    ASSERT_EQ(win::SendCopyData(
                  window, 0, 0, outlook::kSendReceiveCommand.toUtf8() + '\0', &answer, 10000),
        0);
    ASSERT_TRUE(smtp.WaitForMails(1, 30000));
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { u"boss@example.test"_qs });
    // The wait after the kill makes sure the process has gone before TearDown takes the root down.
    mailStore.kill();
    mailStore.waitForFinished(10000);
}

// The engine stopped (as "kill -STOP" stops it) while the options are open: the engine page says
// so, shows automatic reception and the CSID as not known and greyed, and OK stores the page's
// other settings and none of those; once the engine goes on, the page shows what it holds. An
// engine that stops after the page was read is named as the reason when OK cannot store what
// the user set there.
TEST_F(ConfigJourneyTest, TheEnginePageSaysWhenTheEngineDoesNotAnswerAndStoresNothingItDidNotGive)
{
    telvox::TelvoxControl engine;
    // Reads an engine option in two steps: Put(16) chooses it by name and Get(39) fetches its
    // value. Both must go through the same control. A failed read gives a text that equals no
    // expected value, so it shows up in the failure message.
    const auto option = [&](const QString& name) {
        (void)engine.Put(16, name);
        const auto value = engine.Get(39);
        return value ? value->ToText().value_or(QString()) : u"<no answer>"_qs;
    };
    // Gives the engine a known CSID, written in the same two steps, and requires automatic
    // reception to be on. The three parts below compare the page with these two values.
    ASSERT_TRUE(engine.Put(16, u"ReceiveID"_qs).has_value());
    ASSERT_TRUE(engine.Put(39, u"+1 555 0100"_qs).has_value());
    ASSERT_EQ(option(u"AutoReceive"_qs), u"ON"_qs);
    // Asks the running engine for its process id, since the signals must reach the very process
    // the dialog talks to. StartServer::No makes a missing engine fail here instead of being
    // started.
    telvox::EngineClient client;
    ASSERT_TRUE(client.Connect(telvox::EngineClient::StartServer::No, kJourneyTimeoutMs));
    const auto ping = client.Request({ { u"op"_qs, u"ping"_qs } });
    ASSERT_TRUE(ping.has_value());
    const auto pid = static_cast<pid_t>(ping->value(u"pid"_qs).toInteger());
    // A failed ASSERT returns from the test at once; the guard then still wakes the engine, which
    // could not answer StopEngineServer in TearDown while stopped. SIGCONT does nothing to a
    // process that is already running.
    auto continueEngine = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    const QString stopped
        = u"The fax engine does not answer: its process %1 is stopped"_qs.arg(pid);
    const QString options = u"QvilOffice Options"_qs;
    // Lists the controls anew on each call, so a wait built on it sees the page change. An unknown
    // name gives a default ControlInfo.
    const auto control = [](platform::Hwnd form, const QString& name) {
        for (const win::ControlInfo& c :
            win::ListControls(form).value_or(std::vector<win::ControlInfo> {})) {
            if (c.name == name)
                return c;
        }
        return win::ControlInfo {};
    };
    // Returns 0 when the window does not come, which the callers check. The ASSERT macros return
    // void and so cannot be used in a lambda that returns a handle, hence EXPECT.
    const auto openPage = [&](QProcess& wizard) {
        wizard.start(platform::InstallDir() + u"/QvilWzrd"_qs, { u"config;"_qs });
        const platform::Hwnd form
            = qvil::test::WaitForShownForm(options, wizard, kJourneyTimeoutMs);
        if (form != 0) {
            EXPECT_TRUE(win::SelectTabByKey(form, u"ctlTab"_qs, u"Telvox.Options"_qs).has_value());
        }
        return form;
    };

    {
        SCOPED_TRACE("stopped from the start, OK while stopped");
        // SIGSTOP freezes the process without ending it or closing its connections: a caller meets
        // silence, not a broken connection.
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        QProcess wizard;
        const platform::Hwnd form = openPage(wizard);
        ASSERT_NE(form, 0u);
        const win::ControlInfo box = control(form, u"chkAutoReceive"_qs);
        EXPECT_FALSE(box.enabled);
        EXPECT_EQ(box.check, win::kBstIndeterminate) << "shown as not known";
        const win::ControlInfo csid = control(form, u"txtCSID"_qs);
        EXPECT_FALSE(csid.enabled);
        EXPECT_EQ(csid.text.toStdString(), "");
        const win::ControlInfo notice = control(form, u"lblEngineNotAnswering"_qs);
        EXPECT_TRUE(notice.visible);
        EXPECT_EQ(notice.text.toStdString(),
            Lang().Item(u"LID_OPTIONS_ENGINE_NOT_ANSWERING"_qs, stopped).toStdString());
        // A setting of the same page that does not come from the engine: OK has to store it
        // although the engine is silent.
        ASSERT_TRUE(win::SetControlText(form, u"txtTSID"_qs, u"5550199"_qs).has_value());
        ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
        ASSERT_TRUE(wizard.waitForFinished(kJourneyTimeoutMs));
        EXPECT_EQ(wizard.exitCode(), 0);
        // The engine must go on before option() can ask it. Its two values being unchanged shows
        // that OK did not write the indeterminate box or the empty CSID over them.
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        EXPECT_EQ(mTelvox::GetTSID().toStdString(), "5550199");
        EXPECT_EQ(option(u"AutoReceive"_qs).toStdString(), "ON");
        EXPECT_EQ(option(u"ReceiveID"_qs).toStdString(), "+1 555 0100");
    }
    {
        SCOPED_TRACE("stopped from the start, going on while the page is open");
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        QProcess wizard;
        const platform::Hwnd form = openPage(wizard);
        ASSERT_NE(form, 0u);
        // Seeing the notice first proves that the page was filled while the engine stood still;
        // otherwise the values awaited next might have been there from the start.
        EXPECT_TRUE(
            JourneyWaitUntil([&] { return control(form, u"lblEngineNotAnswering"_qs).visible; }));
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        // All conditions are tested in one poll, so the page may update its controls one after
        // another without failing the check in between.
        EXPECT_TRUE(JourneyWaitUntil([&] {
            const win::ControlInfo box = control(form, u"chkAutoReceive"_qs);
            const win::ControlInfo csid = control(form, u"txtCSID"_qs);
            return box.enabled && box.check == win::kBstChecked && csid.enabled
                && csid.text == u"+1 555 0100"
                && !control(form, u"lblEngineNotAnswering"_qs).visible;
        })) << "the page does not show what the engine holds";
        // Cancel leaves the engine's values alone, and the next part relies on the CSID still
        // being +1 555 0100.
        ASSERT_TRUE(win::ClickControl(form, u"btnCancel"_qs).has_value());
        ASSERT_TRUE(wizard.waitForFinished(kJourneyTimeoutMs));
    }
    {
        SCOPED_TRACE("stopped after the page was read");
        QProcess wizard;
        const platform::Hwnd form = openPage(wizard);
        ASSERT_NE(form, 0u);
        // Proves that the page got its value from the engine before the stop; only then is this
        // the case of an engine that falls silent later.
        ASSERT_EQ(control(form, u"txtCSID"_qs).text, u"+1 555 0100"_qs);
        ASSERT_TRUE(win::SetControlText(form, u"txtCSID"_qs, u"+1 555 0199"_qs).has_value());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
        // Looks for the message box by its window class, whatever its caption. The last argument
        // reports that the wizard has ended: a wizard that closed without a word would show no box
        // any more.
        const platform::Hwnd box = win::WaitForWindow(
            QString::fromLatin1(platform::forms::kDialogWindowClass), QString(), kJourneyTimeoutMs,
            win::Visibility::Shown, [&] { return wizard.state() == QProcess::NotRunning; });
        ASSERT_NE(box, 0u) << "OK said nothing";
        EXPECT_EQ(win::GetControlText(box, u"lblMessage"_qs).value_or(QString()).toStdString(),
            Lang()
                .Item(u"LID_OPTIONS_STORE_FAILED_BECAUSE"_qs, u"Fax configuration"_qs, stopped)
                .toStdString());
        ASSERT_TRUE(win::ClickControl(box, u"OK"_qs).has_value());
        ASSERT_TRUE(win::WaitForWindowEnd(box, kJourneyTimeoutMs));
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        // The engine is running again and this is the last part, so the guard has nothing left to
        // do.
        continueEngine.dismiss();
        // The failed OK left the options open with the typed CSID, so the same click succeeds now
        // that the engine answers.
        ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
        ASSERT_TRUE(wizard.waitForFinished(kJourneyTimeoutMs));
        EXPECT_EQ(option(u"ReceiveID"_qs).toStdString(), "+1 555 0199");
    }
}

// The tool a tester drives windows with, on the options dialog: "tab 2" clicks the third tab
// of the dialog's one strip, and Tab walks the first page as it reads, each control once: the
// list and the buttons under it, the buttons beside it, the details, then the dialog's buttons.
TEST_F(ConfigJourneyTest, TabWalksTheProfilesPageAsItReads)
{
    // Three profiles, the middle one selected: every button of the page can take the focus.
    QList<SendingProfile> profiles;
    mSendingProfile::LoadSendingProfiles(profiles);
    // The list already holds one profile in a fresh root; these two make the three that the order
    // below is checked for.
    for (const QString& name : { u"Second"_qs, u"Third"_qs }) {
        SendingProfile profile;
        mSendingProfile::NewSendingProfile(profile, false);
        profile.ProfileName = name;
        mSendingProfile::AddSendingProfile(profiles, profile);
    }
    ASSERT_TRUE(mSendingProfile::SaveSendingProfiles(profiles));
    // Listed with the default first, so the middle one can be made the default.
    QStringList order;
    // The default goes to the front and the others are appended in loaded order: a default loaded
    // first, then Second and Third, leaves Second in the middle.
    for (const SendingProfile& profile : profiles)
        order.insert(profile.IsDefault ? 0 : order.size(), profile.Key);
    ASSERT_EQ(order.size(), 3);
    mSendingProfile::SaveSendingProfilesOrder(order);
    QProcess wizard;
    wizard.start(platform::InstallDir() + u"/QvilWzrd"_qs, { u"config;"_qs });
    const QString options = u"QvilOffice Options"_qs;
    const platform::Hwnd form = qvil::test::WaitForShownForm(options, wizard, kJourneyTimeoutMs);
    ASSERT_NE(form, 0u);
    const auto selectedTab = [&] {
        for (const win::TabInfo& tab :
            win::GetTabs(form, u"ctlTab"_qs).value_or(std::vector<win::TabInfo> {})) {
            if (tab.selected)
                return tab.key;
        }
        return QString();
    };
    // A number picks the tab by position, counted from 0, so 2 is the third; a word picks it by
    // key whatever its case, so "profiles" finds "Profiles".
    ASSERT_NO_FATAL_FAILURE(WinCtl(options, { u"tab"_qs, u"2"_qs }));
    EXPECT_EQ(selectedTab(), u"InterfaxAccounts");
    ASSERT_NO_FATAL_FAILURE(WinCtl(options, { u"tab"_qs, u"profiles"_qs }));
    EXPECT_EQ(selectedTab(), u"Profiles");

    std::vector<win::ListRowInfo> rows
        = win::GetListRows(form, u"lvProfiles"_qs).value_or(std::vector<win::ListRowInfo> {});
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(win::SelectListRows(
        form, u"lvProfiles"_qs, { rows[1].key }, platform::windows::RowSelect::Only));
    const auto enabled = [&](const QString& name) {
        for (const win::ControlInfo& c :
            win::ListControls(form).value_or(std::vector<win::ControlInfo> {})) {
            if (c.name == name)
                return c.enabled;
        }
        return false;
    };
    // The buttons follow the selection with some delay, and Tab passes over disabled ones: a walk
    // begun too early would miss them.
    ASSERT_TRUE(JourneyWaitUntil([&] {
        return enabled(u"btnProfileTop"_qs) && enabled(u"btnProfileBottom"_qs)
            && enabled(u"btnSetDefProfile"_qs);
    }));

    // The walk begins at whatever control has the focus now, which need not be the first one of
    // the page.
    const qvil::test::WinCtlRun start
        = qvil::test::RunWinCtl({ u"--caption"_qs, options, u"focus"_qs }, kJourneyTimeoutMs);
    ASSERT_EQ(start.exitCode, 0) << start.err.toStdString();
    QStringList walked { start.out.trimmed() };
    // The bound keeps a walk that never returns to its start from running on. The page has 15
    // controls to visit, so 30 steps are twice a full round.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(win::SendKeyMessage(form, QString(), win::kWmKeyDown, 0x09));
        ASSERT_TRUE(win::SendKeyMessage(form, QString(), win::kWmKeyUp, 0x09));
        // The key goes in after the answer: the focus has moved once the name differs.
        QString focused;
        ASSERT_TRUE(JourneyWaitUntil([&] {
            focused = win::GetFocusedControl(form).value_or(QString());
            return !focused.isEmpty() && focused != walked.last();
        })) << walked.join(u' ').toStdString();
        // Back at the start the round is complete; the name is not added again, so the list holds
        // one round.
        if (focused == walked.first())
            break;
        walked << focused;
    }
    // Apply is disabled: nothing has changed.
    const QStringList expected { u"ctlTab"_qs, u"lvProfiles"_qs, u"btnProfileUp"_qs,
        u"btnProfileDown"_qs, u"btnProfileTop"_qs, u"btnProfileBottom"_qs, u"btnNewProfile"_qs,
        u"btnModifyProfile"_qs, u"btnDeleteProfile"_qs, u"btnSetDefProfile"_qs, u"btnDefaultSI"_qs,
        u"lvProfileDesc"_qs, u"btnHelp"_qs, u"btnOK"_qs, u"btnCancel"_qs };
    // Turns the round so that it starts at ctlTab. Had the focus been on lvProfiles, ctlTab would
    // come last at index 14, and the list from 14 on followed by the first 14 names gives the
    // expected order.
    const qsizetype at = walked.indexOf(u"ctlTab"_qs);
    ASSERT_GE(at, 0) << walked.join(u' ').toStdString();
    EXPECT_EQ((walked.mid(at) + walked.mid(0, at)).join(u' ').toStdString(),
        expected.join(u' ').toStdString());

    ASSERT_TRUE(win::ClickControl(form, u"btnCancel"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kJourneyTimeoutMs));
}

} // namespace
