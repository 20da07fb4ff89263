// The wizard driver: the record's copies to and from a sending profile, where each page's Next
// and Back lead, how the two modes start, and the modal chain of a profile edit.
#include "wizard/mFaxWizard.h"

#include "foundation/CLang.h"
#include "main_services/mFaxCommon.h"
#include "tests/support/WorldRootTest.h"
#include "wizard/FaxWizardPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using FaxWizardDriverTest = qvil::test::WorldRootTest;

class FaxWizardRunTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        Lang().InitEx(QStringLiteral("qvilwzrd"));
    }
    void TearDown() override
    {
        mFaxWizard::ForgetPages();
        WorldRootTest::TearDown();
    }
};

SendingProfile SampleProfile()
{
    SendingProfile profile;
    profile.Key = QStringLiteral("12345678-20260101120000");
    profile.NumRuns = 7;
    profile.LastRun = 46000.5;
    profile.ProfileName = QStringLiteral("Office");
    profile.IsDefault = true;
    profile.Priority = 2;
    profile.SendBy = 3;
    profile.MSFaxServer = QStringLiteral("server");
    profile.EFaxProvider = 0;
    profile.DefCoverpageType = 1;
    profile.DefCoverpageFile = QStringLiteral("/covers/Memo.pg");
    profile.SenderInformation.FullName = QStringLiteral("Ann Smith");
    profile.SenderInformation.Company = QStringLiteral("Smith & Co");
    profile.SenderInformation.OfficePhone = QStringLiteral("555 0100");
    profile.PrintOutcomes = true;
    profile.PrinterName = QStringLiteral("Laser");
    profile.UlimitedPages = false;
    profile.MaxPages = 9;
    profile.AccountKey = QStringLiteral("acct-1");
    profile.Schedule = 2;
    profile.Quality = 1;
    return profile;
}

TEST_F(FaxWizardDriverTest, ProfileAndStateCopyEachOthersFieldsOnly)
{
    const SendingProfile profile = SampleProfile();
    CoverChoice cover;
    cover.CoverpageType = 2;
    cover.Subject = QStringLiteral("Invoice");

    FaxWizardState state;
    state.bEditProfileMode = true;
    state.ProfileKey = QStringLiteral("kept");
    state.InterfaxUser = QStringLiteral("someone");
    state.InterfaxPassword = QStringLiteral("secret");
    state.SavePassword = true;
    state.UseHttps = false;
    state.RecipientNames = QStringList { QString(), QStringLiteral("Bob") };
    state.ScheduleTime = QDateTime(QDate(2026, 5, 1), QTime(9, 30));
    mFaxWizard::ProfileToWizardState(profile, cover, state);

    EXPECT_EQ(state.SendBy, 3);
    EXPECT_EQ(state.AccountKey, u"acct-1"_qs);
    EXPECT_EQ(state.DefCoverpageType, 1);
    EXPECT_EQ(state.DefCoverpageFile, u"/covers/Memo.pg"_qs);
    EXPECT_EQ(state.Sender, profile.SenderInformation);
    EXPECT_EQ(state.Priority, 2);
    EXPECT_TRUE(state.PrintOutcomes);
    EXPECT_TRUE(state.LimitPages) << "limited printing is the negation of unlimited pages";
    EXPECT_EQ(state.MaxPages, 9);
    EXPECT_EQ(state.PrinterName, u"Laser"_qs);
    EXPECT_EQ(state.Quality, 1);
    EXPECT_EQ(state.Schedule, 2);
    EXPECT_EQ(state.ProfileName, u"Office"_qs);
    EXPECT_EQ(state.Cover, cover);
    // The login is never taken from a profile.
    EXPECT_EQ(state.InterfaxUser, QString());
    EXPECT_EQ(state.InterfaxPassword, QString());
    EXPECT_FALSE(state.SavePassword);
    EXPECT_TRUE(state.UseHttps);
    // Mode fields, lists and the schedule time are the entry operations' business.
    EXPECT_TRUE(state.bEditProfileMode);
    EXPECT_EQ(state.ProfileKey, u"kept"_qs);
    EXPECT_EQ(state.RecipientNames, (QStringList { QString(), QStringLiteral("Bob") }));
    EXPECT_EQ(state.ScheduleTime, QDateTime(QDate(2026, 5, 1), QTime(9, 30)));

    // Back into another stored profile: its identity and usage stay.
    SendingProfile other;
    other.Key = QStringLiteral("other-key");
    other.NumRuns = 3;
    other.LastRun = 45000;
    other.IsDefault = false;
    other.MSFaxServer = QStringLiteral("old server");
    CoverChoice returned;
    mFaxWizard::WizardStateToProfile(state, other, returned);
    EXPECT_EQ(returned, cover);
    SendingProfile expected = profile;
    expected.Key = QStringLiteral("other-key");
    expected.NumRuns = 3;
    expected.LastRun = 45000;
    expected.IsDefault = false;
    expected.MSFaxServer = QString();
    EXPECT_EQ(other, expected);

    // Unlimited printing survives the round trip too.
    SendingProfile unlimited = profile;
    unlimited.UlimitedPages = true;
    mFaxWizard::ProfileToWizardState(unlimited, cover, state);
    EXPECT_FALSE(state.LimitPages);
    mFaxWizard::WizardStateToProfile(state, other, returned);
    EXPECT_TRUE(other.UlimitedPages);
}

TEST_F(FaxWizardDriverTest, NextAndBackFollowModeAndTransport)
{
    using P = WizardPage;
    enum Mode { Send, ProfileSend, Edit };
    const auto make = [](Mode mode, std::int32_t sendBy, std::int32_t provider = 0) {
        FaxWizardState state;
        state.bEditProfileMode = mode == Edit;
        state.UseProfile = mode != Send;
        state.SendBy = sendBy;
        state.EFaxProvider = provider;
        return state;
    };
    const std::optional<P> none;
    const struct {
        const char* name;
        FaxWizardState state;
        P page;
        std::optional<P> next;
        std::optional<P> back;
    } cases[] = {
        { "send, phone: 1 to 3", make(Send, 4), P::Page1, P::Page3, none },
        { "send, fax service: 1 to 3", make(Send, 0), P::Page1, P::Page3, none },
        { "send, e-mail: 1 to 3", make(Send, 2), P::Page1, P::Page3, none },
        { "send, e-mail of another provider: no way", make(Send, 2, 3), P::Page1, none, none },
        { "send, internet fax: 1 to 2", make(Send, 3), P::Page1, P::Page2, none },
        { "send, unused transport 1: no way", make(Send, 1), P::Page1, none, none },
        { "edit, phone: 1 to 4", make(Edit, 4), P::Page1, P::Page4, none },
        { "edit, internet fax: 1 to 2", make(Edit, 3), P::Page1, P::Page2, none },
        { "send: 2 to 3, back to 1", make(Send, 3), P::Page2, P::Page3, P::Page1 },
        { "edit: 2 to 4, back to 1", make(Edit, 3), P::Page2, P::Page4, P::Page1 },
        { "send, internet fax: 3 back to 2", make(Send, 3), P::Page3, P::Page4, P::Page2 },
        { "send, phone: 3 back to 1", make(Send, 4), P::Page3, P::Page4, P::Page1 },
        { "send, e-mail: 3 back to 1", make(Send, 2), P::Page3, P::Page4, P::Page1 },
        { "send, unknown transport: 3 has no way back", make(Send, 7), P::Page3, P::Page4, none },
        { "send: 4 to 5, back to 3", make(Send, 4), P::Page4, P::Page5, P::Page3 },
        { "profile send: 4 to 5b, no back", make(ProfileSend, 4), P::Page4, P::Page5b, none },
        { "edit, phone: 4 to 5, back to 1", make(Edit, 4), P::Page4, P::Page5, P::Page1 },
        { "edit, internet fax: 4 back to 2", make(Edit, 3), P::Page4, P::Page5, P::Page2 },
        { "send: 5 to 6, back to 4", make(Send, 4), P::Page5, P::Page6, P::Page4 },
        { "send: 6 to 7, back to 5", make(Send, 4), P::Page6, P::Page7, P::Page5 },
        { "edit: 6 is the last", make(Edit, 4), P::Page6, none, P::Page5 },
        { "send: 7 finishes, back to 6", make(Send, 4), P::Page7, none, P::Page6 },
        { "profile send: 5b finishes, back to 4", make(ProfileSend, 4), P::Page5b, none, P::Page4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mFaxWizard::NextPage(c.page, c.state), c.next);
        EXPECT_EQ(mFaxWizard::PreviousPage(c.page, c.state), c.back);
    }
}

TEST_F(FaxWizardRunTest, SendModeStartsOnPageOneWithoutProfilesAndOnPageFourWithThem)
{
    const QStringList names { QString(), QStringLiteral("Bob") };
    const QStringList numbers { QString(), QStringLiteral("5550102") };
    const QStringList files { QString(), QStringLiteral("/tmp/a.pdf") };
    mFaxWizard::ShowFaxWizard(names, numbers, files, false, false);
    const FaxWizardState& state = mFaxWizard::State();
    EXPECT_TRUE(mFaxWizard::Page(WizardPage::Page1).IsVisible());
    EXPECT_FALSE(state.bEditProfileMode);
    EXPECT_FALSE(state.UseProfile);
    EXPECT_TRUE(state.SaveAsProfile);
    EXPECT_EQ(state.ProfileKey, QString());
    EXPECT_EQ(state.RecipientNames, names);
    EXPECT_EQ(state.RecipientNumbers, numbers);
    EXPECT_EQ(state.Files, files);
    EXPECT_FALSE(state.ScheduleTime.isValid());
    EXPECT_FALSE(
        mFaxWizard::Page(WizardPage::Page1).Control<QPushButton>(u"btnBack"_qs)->isEnabled());
    mFaxWizard::Page(WizardPage::Page1).Unload();

    SendingProfile stored = SampleProfile();
    stored.SendBy = 4;
    ASSERT_TRUE(mSendingProfile::SaveSendingProfile(stored));
    mFaxWizard::ShowFaxWizard({ QString() }, { QString() }, { QString() }, false, false);
    EXPECT_TRUE(mFaxWizard::Page(WizardPage::Page4).IsVisible());
    EXPECT_FALSE(mFaxWizard::Page(WizardPage::Page1).IsLoaded());
    EXPECT_TRUE(state.UseProfile);
    EXPECT_EQ(state.ProfileKey, stored.Key);
    EXPECT_EQ(state.ProfileName, u"Office"_qs);
    EXPECT_EQ(state.RecipientNames, QStringList { QString() });
    EXPECT_FALSE(
        mFaxWizard::Page(WizardPage::Page4).Control<QPushButton>(u"btnBack"_qs)->isEnabled());
    mFaxWizard::Page(WizardPage::Page4).Unload();

    // Profiles, but none of them the default: still the profile road, with no key, and the
    // values of a new profile rather than those of the profile the last run used.
    mSendingProfile::ClearDefaultProfile();
    UserInfo sender;
    sender.FullName = QStringLiteral("Default Sender");
    ASSERT_TRUE(mFaxCommon::SaveDefaultUserInfo(sender));
    mFaxWizard::ShowFaxWizard({ QString() }, { QString() }, { QString() }, false, false);
    EXPECT_TRUE(mFaxWizard::Page(WizardPage::Page4).IsVisible());
    EXPECT_TRUE(state.UseProfile);
    EXPECT_EQ(state.ProfileKey, QString());
    EXPECT_EQ(state.ProfileName, QString());
    EXPECT_EQ(state.Sender.FullName, u"Default Sender"_qs);
    EXPECT_EQ(state.Priority, 1);
}

// What another program hands over becomes the wizard's recipients: one without name and number
// is none (the desktop's empty form sent one, which the list showed as an empty row and a send
// dialled as ""); a number without a name, or a name without a number, is kept.
TEST_F(FaxWizardDriverTest, GivenRecipientsWithoutNameAndNumberAreNone)
{
    const QString e;
    const struct {
        const char* what;
        QStringList names;
        QStringList numbers;
        QStringList keptNames;
        QStringList keptNumbers;
    } cases[] = {
        { "the empty form: \"new;;#;#;\"", { e, e }, { e, e }, { e }, { e } },
        { "blanks only", { e, u" "_qs }, { e, u"\t"_qs }, { e }, { e } },
        { "an empty one among others", { e, u"Bob"_qs, e, u"Carol"_qs },
            { e, u"5550102"_qs, e, u"5550103"_qs }, { e, u"Bob"_qs, u"Carol"_qs },
            { e, u"5550102"_qs, u"5550103"_qs } },
        { "numbers without names", { e }, { e, u"5550102"_qs }, { e, e }, { e, u"5550102"_qs } },
        { "a name without a number", { e, u"Bob"_qs }, { e }, { e, u"Bob"_qs }, { e, e } },
        { "nothing", { e }, { e }, { e }, { e } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaxWizardState state;
        mFaxWizard::TakeRecipients(state, c.names, c.numbers);
        EXPECT_EQ(state.RecipientNames, c.keptNames);
        EXPECT_EQ(state.RecipientNumbers, c.keptNumbers);
    }
}

TEST_F(FaxWizardRunTest, PagesReplaceEachOtherInPlace)
{
    mFaxWizard::ShowFaxWizard({ QString() }, { QString() }, { QString() }, false, false);
    FaxWizardPage& first = mFaxWizard::Page(WizardPage::Page1);
    ASSERT_TRUE(first.IsVisible());
    first.Window()->move(first.Window()->pos() + QPoint(37, 23));
    const QPoint where = first.Window()->pos();
    const QSize size = first.Window()->size();
    mFaxWizard::State().SendBy = 4;
    mFaxWizard::SwitchPage(mFaxWizard::Page(WizardPage::Page3), &first);
    FaxWizardPage& third = mFaxWizard::Page(WizardPage::Page3);
    EXPECT_FALSE(first.IsLoaded());
    ASSERT_TRUE(third.IsVisible());
    EXPECT_EQ(third.Window()->pos(), where);
    EXPECT_EQ(third.Window()->size(), size);
}

TEST_F(FaxWizardRunTest, EditModeRunsModalToItsEndAndUpdatesOnlyOnFinish)
{
    // This root has neither a fax device nor the mail program: page 1 offers the internet fax
    // only, so the edit road is 1, 2, 4, 5, 6.
    SendingProfile profile = SampleProfile();
    const SendingProfile before = profile;
    const auto click = [](WizardPage page, const QString& button) {
        FaxWizardPage& form = mFaxWizard::Page(page);
        ASSERT_TRUE(form.IsVisible()) << form.Name().toStdString();
        form.Control<QPushButton>(button)->click();
    };

    // Cancel on page 4: the profile stays as it was.
    QTimer::singleShot(0, [&click] {
        click(WizardPage::Page1, u"btnNext"_qs);
        click(WizardPage::Page2, u"btnNext"_qs);
        ASSERT_TRUE(mFaxWizard::Page(WizardPage::Page4).IsVisible());
        EXPECT_TRUE(mFaxWizard::Page(WizardPage::Page4).Window()->isModal());
        mFaxWizard::State().Priority = 0;
        click(WizardPage::Page4, u"btnCancel"_qs);
    });
    EXPECT_FALSE(mFaxWizard::ShowEditProfile(profile));
    EXPECT_EQ(profile, before);
    EXPECT_TRUE(mFaxWizard::State().bEditProfileMode);

    // The close box of a page in edit mode only closes it.
    QTimer::singleShot(0, [] { mFaxWizard::Page(WizardPage::Page1).Window()->close(); });
    EXPECT_FALSE(mFaxWizard::ShowEditProfile(profile));
    EXPECT_EQ(profile, before);

    // Back and forth many times, then Finish on page 6: one loop, the edit taken.
    QTimer::singleShot(0, [&click] {
        for (int i = 0; i < 20; ++i) {
            click(WizardPage::Page1, u"btnNext"_qs);
            click(WizardPage::Page2, u"btnBack"_qs);
        }
        click(WizardPage::Page1, u"btnNext"_qs);
        click(WizardPage::Page2, u"btnNext"_qs);
        // The profile's cover page file is gone: page 4 would ask for another one.
        mFaxWizard::Page(WizardPage::Page4)
            .Control<QCheckBox>(u"chkCoverPage"_qs)
            ->setChecked(false);
        click(WizardPage::Page4, u"btnNext"_qs);
        click(WizardPage::Page5, u"btnNext"_qs);
        mFaxWizard::Page(WizardPage::Page6)
            .Control<QLineEdit>(u"txtProfileName"_qs)
            ->setText(QStringLiteral("Renamed"));
        mFaxWizard::State().Priority = 0;
        click(WizardPage::Page6, u"btnFinish"_qs);
    });
    EXPECT_TRUE(mFaxWizard::ShowEditProfile(profile));
    SendingProfile expected = before;
    expected.ProfileName = QStringLiteral("Renamed");
    expected.Priority = 0;
    expected.DefCoverpageType = 0;
    expected.DefCoverpageFile = QString();
    // The pages write what they can offer: this root has no printer, and the internet fax
    // knows no discount period.
    expected.PrintOutcomes = false;
    expected.PrinterName = QString();
    expected.Schedule = 0;
    expected.MSFaxServer = QString();
    // An edit without a login: the account is forgotten, no account is stored.
    expected.AccountKey = QString();
    EXPECT_EQ(profile, expected);
    for (WizardPage page : { WizardPage::Page1, WizardPage::Page2, WizardPage::Page4,
             WizardPage::Page5, WizardPage::Page6 })
        EXPECT_FALSE(mFaxWizard::Page(page).IsLoaded());
}

} // namespace
