// Every command of the options dialog and of the forwarding rules windows that a person can
// press, pressed in a real run of the main program ("config;<tab>", "fwdrules;") by control
// messages from this process, each checked by what the stores hold afterwards.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/mFwdRule.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/mFaxCommon.h"
#include "outside/outlook/AddressBook.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "sending_profiles/mSendingProfile.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <functional>

namespace {

namespace win = platform::windows;
using platform::Hwnd;
using platform::com::Variant;

constexpr int kCommandsTimeoutMs = 60000;

bool CommandsWaitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(kCommandsTimeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

std::vector<win::ListRowInfo> Rows(Hwnd window, const QString& list)
{
    return win::GetListRows(window, list).value_or(std::vector<win::ListRowInfo> {});
}

// The key of the first row whose first cell is the text; "" when none is.
QString RowKey(Hwnd window, const QString& list, const QString& text)
{
    for (const win::ListRowInfo& row : Rows(window, list)) {
        if (row.cells.value(0) == text)
            return row.key;
    }
    return {};
}

bool HasRow(Hwnd window, const QString& list, const QString& text)
{
    return !RowKey(window, list, text).isEmpty();
}

// A person's acts on the windows of the run, each failing the test with what went wrong.
void Click(Hwnd window, const QString& control)
{
    const auto done = win::ClickControl(window, control);
    ASSERT_TRUE(done.has_value()) << control.toStdString() << ": "
                                  << win::ControlErrorText(done.error()).toStdString();
}

void Type(Hwnd window, const QString& control, const QString& text)
{
    const auto done = win::SetControlText(window, control, text);
    ASSERT_TRUE(done.has_value()) << control.toStdString() << ": "
                                  << win::ControlErrorText(done.error()).toStdString();
}

void Choose(Hwnd window, const QString& list, const QString& text)
{
    QString key;
    ASSERT_TRUE(CommandsWaitUntil([&] { return !(key = RowKey(window, list, text)).isEmpty(); }))
        << list.toStdString() << " has no row " << text.toStdString();
    ASSERT_TRUE(win::SelectListRows(window, list, { key }, win::RowSelect::Only).has_value());
}

QList<FwdRule> StoredRules()
{
    QList<FwdRule> rules;
    mFwdRule::LoadFwdRules(rules);
    return rules;
}

QList<SendingProfile> StoredProfiles()
{
    QList<SendingProfile> profiles;
    mSendingProfile::LoadSendingProfiles(profiles);
    return profiles;
}

QStringList ProfileNames()
{
    QStringList names;
    for (const SendingProfile& profile : StoredProfiles())
        names << profile.ProfileName;
    return names;
}

QStringList AccountNames()
{
    CInterfaxAccounts accounts;
    QStringList names;
    for (std::int32_t i = 1; i <= accounts.Count(); ++i)
        names << accounts.Item(i)->Username();
    return names;
}

FwdSender Sender(const QString& name, const QString& fax)
{
    return FwdSender { name, fax, {}, {}, {} };
}

class OptionsCommandsTest : public qvil::test::WorldRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

public:
    // A window of the run, once shown.
    Hwnd Shown(const QString& caption)
    {
        return qvil::test::WaitForShownForm(caption, m_wizard, kCommandsTimeoutMs);
    }
    // The message box the run shows, with its text.
    Hwnd Box(QString* text)
    {
        const Hwnd box = win::WaitForWindow(
            QString::fromLatin1(platform::forms::kDialogWindowClass), QString(), kCommandsTimeoutMs,
            win::Visibility::Shown, [this] { return m_wizard.state() == QProcess::NotRunning; });
        if (box != 0 && text)
            *text = win::GetControlText(box, u"lblMessage"_qs).value_or(QString());
        return box;
    }
    // A step of the forwarding wizard, whose last step is numbered as the rule asks.
    Hwnd Step(int number)
    {
        return Shown(u"Fax forwarding wizard - Step "_qs + QString::number(number));
    }

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        ASSERT_TRUE(Lang().InitEx(u"qvilwzrd"_qs));
    }
    void TearDown() override
    {
        if (m_wizard.state() != QProcess::NotRunning) {
            m_wizard.kill();
            m_wizard.waitForFinished(kCommandsTimeoutMs);
        }
        frmTelvox::Instance().Unload();
        telvox::StopEngineServer();
        WorldRootTest::TearDown();
    }

    // A run of the main program for the verb, and its first window once shown.
    Hwnd Start(const QString& verb, const QString& caption)
    {
        m_wizard.start(platform::InstallDir() + u"/QvilWzrd", { verb });
        return Shown(caption);
    }
    void Ends()
    {
        ASSERT_TRUE(m_wizard.waitForFinished(kCommandsTimeoutMs));
        EXPECT_EQ(m_wizard.exitCode(), 0);
    }
    QString Errors() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    QProcess m_wizard;
};

struct Command {
    const char* what;
    const char* tab;
    std::function<void()> arrange;
    std::function<void(OptionsCommandsTest& test, Hwnd form)> press;
    const char* end; // the dialog's button that ends the run
    std::function<void()> check;
};

// The sending profile wizard in its profile-editing road for the phone: pages 1, 4, 5 and 6,
// the profile named on the last one.
void ProfileWizard(OptionsCommandsTest& test, const QString& name)
{
    for (const char* page : { "New Fax Wizard - Select Sending Method",
             "New Fax Wizard - Cover Page", "New Fax Wizard - Priority, Printing Settings" }) {
        const Hwnd window = test.Shown(QLatin1StringView(page));
        ASSERT_NE(window, 0u) << page;
        ASSERT_NO_FATAL_FAILURE(Click(window, u"btnNext"_qs));
    }
    const Hwnd last = test.Shown(u"New Fax Wizard - Schedule, Select Fax Quality"_qs);
    ASSERT_NE(last, 0u);
    ASSERT_NO_FATAL_FAILURE(Type(last, u"txtProfileName"_qs, name));
    ASSERT_NO_FATAL_FAILURE(Click(last, u"btnFinish"_qs));
}

// The set-up's one profile, named "Default"; no InterFax account.
void FirstProfileOnly()
{
    QList<SendingProfile> profiles = StoredProfiles();
    while (profiles.size() > 1)
        (void)mSendingProfile::RemoveSendingProfile(profiles, profiles.size() - 1);
    ASSERT_EQ(profiles.size(), 1);
    profiles[0].ProfileName = u"Default"_qs;
    profiles[0].IsDefault = true;
    ASSERT_TRUE(mSendingProfile::SaveSendingProfiles(profiles));
    CInterfaxAccounts accounts;
    while (accounts.Count() > 0)
        ASSERT_TRUE(accounts.Remove(accounts.Item(1)->Key()));
    ASSERT_TRUE(accounts.Save());
}

std::vector<Command> OptionsCommands()
{
    // Two profiles, "Night" second; the set-up made the first, the default.
    const auto twoProfiles = [] {
        QList<SendingProfile> profiles = StoredProfiles();
        ASSERT_EQ(profiles.size(), 1);
        SendingProfile night;
        mSendingProfile::NewSendingProfile(night, false);
        night.ProfileName = u"Night"_qs;
        mSendingProfile::AddSendingProfile(profiles, night);
        ASSERT_TRUE(mSendingProfile::SaveSendingProfiles(profiles));
        mSendingProfile::SaveSendingProfilesOrder({ profiles[0].Key, profiles[1].Key });
        ASSERT_EQ(ProfileNames().last(), u"Night");
    };
    return {
        { "New of a profile, through the wizard", "Profiles", [] {},
            [](OptionsCommandsTest& test, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnNewProfile"_qs));
                ASSERT_NO_FATAL_FAILURE(ProfileWizard(test, u"Weekend"_qs));
                ASSERT_TRUE(CommandsWaitUntil(
                    [&] { return HasRow(form, u"lvProfiles"_qs, u"Weekend"_qs); }));
            },
            "btnOK", [] { EXPECT_TRUE(ProfileNames().contains(u"Weekend"_qs)); } },
        { "Edit of a profile, through the wizard", "Profiles", [] {},
            [](OptionsCommandsTest& test, Hwnd form) {
                const auto rows = Rows(form, u"lvProfiles"_qs);
                ASSERT_EQ(rows.size(), 1u);
                ASSERT_TRUE(win::SelectListRows(
                    form, u"lvProfiles"_qs, { rows[0].key }, win::RowSelect::Only));
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnModifyProfile"_qs));
                ASSERT_NO_FATAL_FAILURE(ProfileWizard(test, u"Renamed"_qs));
                ASSERT_TRUE(CommandsWaitUntil(
                    [&] { return HasRow(form, u"lvProfiles"_qs, u"Renamed (default)"_qs); }));
            },
            "btnOK", [] { EXPECT_EQ(ProfileNames(), QStringList { u"Renamed"_qs }); } },
        { "the apply-first question answered Yes: applied, then the wizard", "Profiles",
            twoProfiles,
            [](OptionsCommandsTest& test, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Choose(form, u"lvProfiles"_qs, u"Night"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnProfileUp"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnNewProfile"_qs));
                QString text;
                const Hwnd question = test.Box(&text);
                ASSERT_NE(question, 0u);
                EXPECT_EQ(text, Lang().Item(u"LID_OPTIONS_APPLY_CHANGES"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(question, u"Yes"_qs));
                const Hwnd first = test.Shown(u"New Fax Wizard - Select Sending Method"_qs);
                ASSERT_NE(first, 0u);
                EXPECT_EQ(ProfileNames().first(), u"Night") << "applied before the wizard";
                ASSERT_NO_FATAL_FAILURE(Click(first, u"btnCancel"_qs));
                ASSERT_TRUE(
                    win::WaitForWindowEnd(first, kCommandsTimeoutMs, win::WaitUntil::Hidden));
            },
            "btnCancel",
            [] {
                EXPECT_EQ(ProfileNames(), (QStringList { u"Night"_qs, u"Default"_qs }));
            } },
        { "the apply-first question answered No: nothing applied, no wizard", "Profiles",
            twoProfiles,
            [](OptionsCommandsTest& test, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Choose(form, u"lvProfiles"_qs, u"Night"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnProfileUp"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnNewProfile"_qs));
                const Hwnd question = test.Box(nullptr);
                ASSERT_NE(question, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(question, u"No"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(question, kCommandsTimeoutMs));
                EXPECT_EQ(win::FindWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
                              u"New Fax Wizard - Select Sending Method"_qs),
                    0u);
            },
            "btnCancel", [] { EXPECT_EQ(ProfileNames().first(), u"Default"); } },
        { "Default Sender Info", "Profiles", [] {},
            [](OptionsCommandsTest& test, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnDefaultSI"_qs));
                const Hwnd sender = test.Shown(u"Sender Information"_qs);
                ASSERT_NE(sender, 0u);
                ASSERT_NO_FATAL_FAILURE(Type(sender, u"txtFullName"_qs, u"Ann Lee"_qs));
                ASSERT_NO_FATAL_FAILURE(Type(sender, u"txtFaxNumber"_qs, u"+1 212 555 0101"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(sender, u"btnOk"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(sender, kCommandsTimeoutMs));
            },
            // The sender dialog stores what it edits itself.
            "btnCancel",
            [] {
                UserInfo sender;
                ASSERT_TRUE(mFaxCommon::LoadDefaultUserInfo(sender));
                EXPECT_EQ(sender.FullName, u"Ann Lee");
                EXPECT_EQ(sender.FaxNumber, u"+1 212 555 0101");
            } },
        { "New of an account", "InterfaxAccounts", [] {},
            [](OptionsCommandsTest& test, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnInterfaxAccountAdd"_qs));
                const Hwnd account = test.Shown(u"InterFax Account"_qs);
                ASSERT_NE(account, 0u);
                // Without a password to keep, the service is not asked.
                ASSERT_TRUE(win::SetControlCheck(account, u"chkSavePassword"_qs, 0));
                ASSERT_NO_FATAL_FAILURE(Type(account, u"txtUsername"_qs, u"carol"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(account, u"btnOK"_qs));
                ASSERT_TRUE(CommandsWaitUntil(
                    [&] { return HasRow(form, u"lvInterfaxAccounts"_qs, u"carol"_qs); }));
            },
            "btnOK", [] { EXPECT_EQ(AccountNames(), QStringList { u"carol"_qs }); } },
        { "Edit of an account", "InterfaxAccounts",
            [] {
                CInterfaxAccounts accounts;
                ASSERT_TRUE(accounts.Add(u"alice"_qs, QString(), false, true).has_value());
                ASSERT_TRUE(accounts.Add(u"bob"_qs, QString(), false, true).has_value());
                ASSERT_TRUE(accounts.Save());
            },
            [](OptionsCommandsTest& test, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Choose(form, u"lvInterfaxAccounts"_qs, u"alice"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnInterfaxAccountEdit"_qs));
                const Hwnd account = test.Shown(u"InterFax Account"_qs);
                ASSERT_NE(account, 0u);
                EXPECT_EQ(win::GetControlText(account, u"txtUsername"_qs), u"alice");
                ASSERT_NO_FATAL_FAILURE(Type(account, u"txtUsername"_qs, u"alicia"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(account, u"btnOK"_qs));
                ASSERT_TRUE(CommandsWaitUntil(
                    [&] { return HasRow(form, u"lvInterfaxAccounts"_qs, u"alicia"_qs); }));
            },
            "btnOK",
            [] {
                EXPECT_EQ(AccountNames(), (QStringList { u"alicia"_qs, u"bob"_qs }));
            } },
        { "Reset to defaults on the engine page", "Telvox.Options",
            [] {
                ASSERT_TRUE(mTelvox::SetAutoReceive(false));
                ASSERT_TRUE(mTelvox::SetRetry(false));
                ASSERT_TRUE(mTelvox::SetRetries(7));
                ASSERT_TRUE(mTelvox::SetRetryInterval(1200));
                ASSERT_TRUE(mTelvox::SetTSID(u"+49 30 1234"_qs));
            },
            [](OptionsCommandsTest&, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnTelvoxConfigReset"_qs));
                ASSERT_TRUE(CommandsWaitUntil(
                    [&] { return win::GetControlText(form, u"txtSendRetries"_qs) == u"2"_qs; }));
            },
            "btnOK",
            [] {
                EXPECT_TRUE(mTelvox::GetAutoReceive());
                EXPECT_TRUE(mTelvox::GetRetry());
                EXPECT_EQ(mTelvox::GetRetries(), 2);
                EXPECT_EQ(mTelvox::GetRetryInterval(), 300);
                EXPECT_EQ(mTelvox::GetTSID(), u"+49 30 1234") << "the station ids are kept";
            } },
        { "Reset to defaults in the folders dialog", "Routing",
            [] {
                ASSERT_TRUE(QDir().mkpath(platform::WorldRoot() + u"/in"));
                ASSERT_TRUE(QDir().mkpath(platform::WorldRoot() + u"/out"));
                mConfig::SetFaxInboxPath(platform::WorldRoot() + u"/in");
                mConfig::SetFaxSentPath(platform::WorldRoot() + u"/out");
            },
            [](OptionsCommandsTest& test, Hwnd form) {
                ASSERT_NO_FATAL_FAILURE(Click(form, u"btnConfigureFolders"_qs));
                const Hwnd folders = test.Shown(u"Configure Fax folders"_qs);
                ASSERT_NE(folders, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(folders, u"btnResetFolders"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(folders, u"btnOK"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(folders, kCommandsTimeoutMs));
            },
            // The folders dialog stores what it edits itself.
            "btnCancel",
            [] {
                EXPECT_EQ(mConfig::GetFaxInboxPath(), mConfig::GetDefaultInboxPath(false));
                EXPECT_EQ(mConfig::GetFaxSentPath(), mConfig::GetDefaultSentPath(false));
            } },
        // The control messages act as a person: a text set by message is an edit OK stores, and
        // a tick set by message is a click that reaches the device at once.
        { "settext of the receiving station id", "Telvox.Options", [] {},
            [](OptionsCommandsTest&, Hwnd) {
                const auto run = qvil::test::RunWinCtl({ u"--caption"_qs, u"QvilOffice Options"_qs,
                    u"settext"_qs, u"txtCSID"_qs, u"+1 617 555 0100"_qs });
                ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            },
            "btnOK", [] { EXPECT_EQ(mTelvox::GetReceiveID(), u"+1 617 555 0100"); } },
        { "check of Enable receive", "Telvox.Devices",
            [] {
                ASSERT_TRUE(frmTelvox::Instance().ctl()->Put(
                    93, Variant(true), { Variant(std::int16_t(0)) }));
            },
            [](OptionsCommandsTest&, Hwnd form) {
                ASSERT_TRUE(
                    win::SelectListRows(form, u"lvDevices"_qs, { u"0"_qs }, win::RowSelect::Only));
                ASSERT_TRUE(CommandsWaitUntil([&] {
                    return win::GetControlCheck(form, u"chkDeviceReceive"_qs)
                        == std::int64_t(win::kBstChecked);
                }));
                const auto run = qvil::test::RunWinCtl({ u"--caption"_qs, u"QvilOffice Options"_qs,
                    u"check"_qs, u"chkDeviceReceive"_qs, u"0"_qs });
                ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
                ASSERT_TRUE(CommandsWaitUntil([&] {
                    const auto rows = Rows(form, u"lvDevices"_qs);
                    return !rows.empty() && rows[0].cells.value(2) == u"off";
                }));
            },
            // The devices page acts on the engine at once: Cancel undoes nothing.
            "btnCancel",
            [] {
                EXPECT_FALSE(frmTelvox::Instance()
                                 .ctl()
                                 ->Get(93, { Variant(std::int16_t(0)) })
                                 .value_or(Variant(true))
                                 .ToBool()
                                 .value_or(true));
            } },
    };
}

TEST_F(OptionsCommandsTest, EachCommandOfTheOptionsDialogDoesWhatItSaysInARealRun)
{
    for (const Command& c : OptionsCommands()) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(FirstProfileOnly());
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        const Hwnd form = Start(u"config;"_qs + QLatin1StringView(c.tab), u"QvilOffice Options"_qs);
        ASSERT_NE(form, 0u);
        ASSERT_NO_FATAL_FAILURE(c.press(*this, form));
        ASSERT_NO_FATAL_FAILURE(Click(form, QLatin1StringView(c.end)));
        ASSERT_NO_FATAL_FAILURE(Ends());
        c.check();
        EXPECT_FALSE(Errors().contains(u"frmConfigure"_qs)) << Errors().toStdString();
    }
}

// A rule as the rules window lists it, stored with forwarding on.
void StoreRule(const QString& name, const std::function<void(FwdRule&)>& shape)
{
    FwdRule rule;
    mFwdRule::NewFwdRule(rule);
    rule.Name = name;
    rule.Enabled = true;
    rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
    shape(rule);
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ rule }));
    mFwdRule::SetFwdRulesEnabled(true);
}

// The wizard of the selected rule, run by the window's Edit: step 1 left as it is unless told.
Hwnd EditSelectedRule(OptionsCommandsTest& test, Hwnd form, const QString& name)
{
    Choose(form, u"lvRules"_qs, name);
    if (!::testing::Test::HasFatalFailure())
        Click(form, u"btnModifyRule"_qs);
    return ::testing::Test::HasFatalFailure() ? 0 : test.Step(1);
}

// Edits a list entry of a wizard step in its dialog: one box typed, the dialog's OK.
void EditEntry(OptionsCommandsTest& test, Hwnd step, const QString& list, const QString& entry,
    const QString& dialog, const QString& box, const QString& text, const QString& ok)
{
    ASSERT_NO_FATAL_FAILURE(Choose(step, list, entry));
    ASSERT_NO_FATAL_FAILURE(Click(step, u"btnEdit"_qs));
    const Hwnd window = test.Shown(dialog);
    ASSERT_NE(window, 0u);
    ASSERT_NO_FATAL_FAILURE(Type(window, box, text));
    ASSERT_NO_FATAL_FAILURE(Click(window, ok));
    ASSERT_TRUE(win::WaitForWindowEnd(window, kCommandsTimeoutMs));
}

void RemoveEntry(Hwnd step, const QString& list, const QString& entry)
{
    ASSERT_NO_FATAL_FAILURE(Choose(step, list, entry));
    ASSERT_NO_FATAL_FAILURE(Click(step, u"btnRemove"_qs));
    ASSERT_TRUE(CommandsWaitUntil([&] { return !HasRow(step, list, entry); }));
}

struct RuleCommand {
    const char* what;
    std::function<void()> arrange;
    std::function<void(OptionsCommandsTest& test, Hwnd form)> press;
    std::function<void(const FwdRule& stored)> check;
};

std::vector<RuleCommand> RuleCommands()
{
    return {
        { "Edit of an existing rule",
            [] { StoreRule(u"Boss"_qs, [](FwdRule& r) { r.FromAll = true; }); },
            [](OptionsCommandsTest& test, Hwnd form) {
                const Hwnd first = EditSelectedRule(test, form, u"Boss"_qs);
                ASSERT_NE(first, 0u);
                ASSERT_NO_FATAL_FAILURE(Type(first, u"txtRuleName"_qs, u"Chief"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(first, u"btnNext"_qs));
                const Hwnd last = test.Step(2);
                ASSERT_NE(last, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(last, u"btnNext"_qs));
                ASSERT_TRUE(
                    CommandsWaitUntil([&] { return HasRow(form, u"lvRules"_qs, u"Chief"_qs); }));
            },
            [](const FwdRule& r) {
                EXPECT_EQ(r.Name, u"Chief");
                ASSERT_EQ(r.To.size(), 1);
                EXPECT_EQ(r.To[0].Email, u"boss@example.test");
            } },
        { "Edit and Remove in the senders list",
            [] {
                StoreRule(u"Ann only"_qs, [](FwdRule& r) {
                    r.FromAll = false;
                    r.From = { Sender(u"Ann"_qs, u"5550101"_qs), Sender(u"Bob"_qs, u"5550102"_qs) };
                });
            },
            [](OptionsCommandsTest& test, Hwnd form) {
                const Hwnd first = EditSelectedRule(test, form, u"Ann only"_qs);
                ASSERT_NE(first, 0u);
                ASSERT_NO_FATAL_FAILURE(EditEntry(test, first, u"lvFrom"_qs, u"Ann"_qs,
                    u"Sender"_qs, u"txtName"_qs, u"Ann Lee"_qs, u"btnAdd"_qs));
                ASSERT_TRUE(
                    CommandsWaitUntil([&] { return HasRow(first, u"lvFrom"_qs, u"Ann Lee"_qs); }));
                ASSERT_NO_FATAL_FAILURE(RemoveEntry(first, u"lvFrom"_qs, u"Bob"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(first, u"btnNext"_qs));
                const Hwnd last = test.Step(2);
                ASSERT_NE(last, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(last, u"btnNext"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(last, kCommandsTimeoutMs));
            },
            [](const FwdRule& r) {
                ASSERT_EQ(r.From.size(), 1);
                EXPECT_EQ(r.From[0].Name, u"Ann Lee");
                EXPECT_EQ(r.From[0].FaxNumber, u"5550101");
            } },
        { "Edit and Remove in the exemptions list",
            [] {
                StoreRule(u"All but Eve"_qs, [](FwdRule& r) {
                    r.FromAll = true;
                    r.UseExceptFrom = true;
                    r.ExceptFrom = { Sender(u"Eve"_qs, u"5550199"_qs),
                        Sender(u"Mallory"_qs, u"5550666"_qs) };
                });
            },
            [](OptionsCommandsTest& test, Hwnd form) {
                const Hwnd first = EditSelectedRule(test, form, u"All but Eve"_qs);
                ASSERT_NE(first, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(first, u"btnNext"_qs));
                const Hwnd second = test.Step(2);
                ASSERT_NE(second, 0u);
                ASSERT_NO_FATAL_FAILURE(EditEntry(test, second, u"lvExceptions"_qs, u"Eve"_qs,
                    u"Sender"_qs, u"txtName"_qs, u"Eve Doe"_qs, u"btnAdd"_qs));
                ASSERT_TRUE(CommandsWaitUntil(
                    [&] { return HasRow(second, u"lvExceptions"_qs, u"Eve Doe"_qs); }));
                ASSERT_NO_FATAL_FAILURE(RemoveEntry(second, u"lvExceptions"_qs, u"Mallory"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(second, u"btnNext"_qs));
                const Hwnd last = test.Step(3);
                ASSERT_NE(last, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(last, u"btnNext"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(last, kCommandsTimeoutMs));
            },
            [](const FwdRule& r) {
                ASSERT_EQ(r.ExceptFrom.size(), 1);
                EXPECT_EQ(r.ExceptFrom[0].Name, u"Eve Doe");
            } },
        { "Edit and Remove in the recipients list",
            [] {
                StoreRule(u"Boss"_qs, [](FwdRule& r) {
                    r.FromAll = true;
                    r.To << FwdRecipient { u"Deputy"_qs, u"deputy@example.test"_qs };
                });
            },
            [](OptionsCommandsTest& test, Hwnd form) {
                const Hwnd first = EditSelectedRule(test, form, u"Boss"_qs);
                ASSERT_NE(first, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(first, u"btnNext"_qs));
                const Hwnd last = test.Step(2);
                ASSERT_NE(last, 0u);
                ASSERT_NO_FATAL_FAILURE(EditEntry(test, last, u"lvTo"_qs, u"Boss"_qs,
                    u"Recipient"_qs, u"txtEmail"_qs, u"chief@example.test"_qs, u"btnOK"_qs));
                ASSERT_TRUE(CommandsWaitUntil([&] {
                    for (const win::ListRowInfo& row : Rows(last, u"lvTo"_qs)) {
                        if (row.cells.value(1) == u"chief@example.test")
                            return true;
                    }
                    return false;
                }));
                ASSERT_NO_FATAL_FAILURE(RemoveEntry(last, u"lvTo"_qs, u"Deputy"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(last, u"btnNext"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(last, kCommandsTimeoutMs));
            },
            [](const FwdRule& r) {
                ASSERT_EQ(r.To.size(), 1);
                EXPECT_EQ(r.To[0].Name, u"Boss");
                EXPECT_EQ(r.To[0].Email, u"chief@example.test");
            } },
        { "Address book... of the recipient dialog",
            [] {
                qvil::test::WriteFile(outlook::ContactsFolder() + u"/contacts.vcf",
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\n"
                    "EMAIL:ann@example.test\r\nEND:VCARD\r\n");
                StoreRule(u"Boss"_qs, [](FwdRule& r) { r.FromAll = true; });
            },
            [](OptionsCommandsTest& test, Hwnd form) {
                const Hwnd first = EditSelectedRule(test, form, u"Boss"_qs);
                ASSERT_NE(first, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(first, u"btnNext"_qs));
                const Hwnd last = test.Step(2);
                ASSERT_NE(last, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(last, u"btnAdd"_qs));
                const Hwnd recipient = test.Shown(u"Recipient"_qs);
                ASSERT_NE(recipient, 0u);
                ASSERT_NO_FATAL_FAILURE(Click(recipient, u"btnAddressBook"_qs));
                const Hwnd book = test.Shown(Lang().Item(u"LID_ADDRESSBOOK_TITLE"_qs));
                ASSERT_NE(book, 0u);
                ASSERT_TRUE(
                    win::SelectControlItemByText(book, u"lvEntries"_qs, u"Ann Lee"_qs).has_value());
                ASSERT_NO_FATAL_FAILURE(Click(book, u"btnTo"_qs));
                ASSERT_NO_FATAL_FAILURE(Click(book, u"btnOK"_qs));
                ASSERT_TRUE(CommandsWaitUntil([&] {
                    return win::GetControlText(recipient, u"txtEmail"_qs) == u"ann@example.test"_qs;
                }));
                EXPECT_EQ(win::GetControlText(recipient, u"txtName"_qs), u"Ann Lee");
                ASSERT_NO_FATAL_FAILURE(Click(recipient, u"btnOK"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(recipient, kCommandsTimeoutMs));
                ASSERT_NO_FATAL_FAILURE(Click(last, u"btnNext"_qs));
                ASSERT_TRUE(win::WaitForWindowEnd(last, kCommandsTimeoutMs));
            },
            [](const FwdRule& r) {
                ASSERT_EQ(r.To.size(), 2);
                EXPECT_EQ(r.To[1].Name, u"Ann Lee");
                EXPECT_EQ(r.To[1].Email, u"ann@example.test");
            } },
    };
}

TEST_F(OptionsCommandsTest, EachCommandOfTheRulesWindowsDoesWhatItSaysInARealRun)
{
    for (const RuleCommand& c : RuleCommands()) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        const Hwnd form = Start(u"fwdrules;"_qs, u"Fax forwarding rules"_qs);
        ASSERT_NE(form, 0u);
        ASSERT_NO_FATAL_FAILURE(c.press(*this, form));
        ASSERT_NO_FATAL_FAILURE(Click(form, u"btnOK"_qs));
        ASSERT_NO_FATAL_FAILURE(Ends());
        const QList<FwdRule> stored = StoredRules();
        ASSERT_EQ(stored.size(), 1);
        c.check(stored[0]);
        EXPECT_FALSE(Errors().contains(u"frmFwd"_qs)) << Errors().toStdString();
    }
}

} // namespace
