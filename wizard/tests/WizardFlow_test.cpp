// The wizard's real pages, driven by their buttons: which pages each start shows in order, for
// each mode, with and without stored profiles and for each transport; and the internet fax
// login of page 2 against the web service's stand-in.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/mFaxCommon.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "platform/forms/Dialogs.h"
#include "wizard/FaxWizardPage.h"
#include "wizard/frmFaxWizardPage2.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

namespace forms = platform::forms;
using P = WizardPage;

class WizardFlowTest : public qvil::test::InterfaxServiceTest {
protected:
    void SetUp() override
    {
        InterfaxServiceTest::SetUp();
        Lang().InitEx(QStringLiteral("qvilwzrd"));
        ASSERT_NO_FATAL_FAILURE(StartService());
        ASSERT_NO_FATAL_FAILURE(PointClientAtService());
        ASSERT_TRUE(interfax_service::AddAccount(QStringLiteral("dora"), QStringLiteral("pw")));
        // A picture: the fax printer takes it without a print command of its type.
        m_document = RootPath(QStringLiteral("letter.png"));
        qvil::test::WriteFile(m_document, "Dear Bob,\r\nhello.\r\n");
    }
    void TearDown() override
    {
        mFaxWizard::ForgetPages();
        InterfaxServiceTest::TearDown();
    }

    // The page shown now; nullptr when none or more than one is.
    static FaxWizardPage* Shown()
    {
        FaxWizardPage* shown = nullptr;
        for (P page :
            { P::Page1, P::Page2, P::Page3, P::Page4, P::Page5, P::Page6, P::Page7, P::Page5b }) {
            if (mFaxWizard::Page(page).IsVisible()) {
                if (shown)
                    return nullptr;
                shown = &mFaxWizard::Page(page);
            }
        }
        return shown;
    }

    // Fills what the page needs to let Next go on: the transport on page 1, a login on page 2.
    static void Prepare(FaxWizardPage& page, std::int32_t sendBy)
    {
        if (page.Page() == P::Page1) {
            const char* option = sendBy == 3 ? "optInterFax"
                : sendBy == 2                ? "optTPC"
                                             : "optPhoneFax";
            // This root has no fax device and no mail program: the choice is made by hand.
            page.Control<QRadioButton>(QString::fromLatin1(option))->setChecked(true);
        } else if (page.Page() == P::Page2) {
            page.Control<QComboBox>(u"cboUsername"_qs)->setEditText(u"dora"_qs);
            page.Control<QLineEdit>(u"txtPassword"_qs)->setText(u"pw"_qs);
        }
    }

    // Presses Next from the shown page until the road ends, and Back from there to its start.
    static QList<P> Drive(std::int32_t sendBy, QList<P>* backRoad)
    {
        QList<P> road;
        for (int guard = 0; guard < 12; ++guard) {
            FaxWizardPage* page = Shown();
            if (!page)
                break;
            road << page->Page();
            const bool last = page->Page() == P::Page7 || page->Page() == P::Page5b
                || (page->Page() == P::Page6 && mFaxWizard::State().bEditProfileMode);
            if (last)
                break;
            Prepare(*page, sendBy);
            page->Control<QPushButton>(u"btnNext"_qs)->click();
            if (Shown() == page)
                break; // Next refused
        }
        for (int guard = 0; backRoad && guard < 12; ++guard) {
            FaxWizardPage* page = Shown();
            if (!page)
                break;
            *backRoad << page->Page();
            auto* back = page->Control<QPushButton>(u"btnBack"_qs);
            if (!back->isEnabled())
                break;
            back->click();
        }
        return road;
    }

    QString m_document;
};

TEST_F(WizardFlowTest, EachStartShowsItsPagesInOrder)
{
    const struct {
        const char* what;
        bool edit;
        bool profiles;
        std::int32_t sendBy;
        QList<P> road;
        QList<P> back;
    } cases[] = {
        { "send, phone", false, false, 0,
            { P::Page1, P::Page3, P::Page4, P::Page5, P::Page6, P::Page7 },
            { P::Page7, P::Page6, P::Page5, P::Page4, P::Page3, P::Page1 } },
        { "send, e-mail", false, false, 2,
            { P::Page1, P::Page3, P::Page4, P::Page5, P::Page6, P::Page7 },
            { P::Page7, P::Page6, P::Page5, P::Page4, P::Page3, P::Page1 } },
        { "send, internet fax", false, false, 3,
            { P::Page1, P::Page2, P::Page3, P::Page4, P::Page5, P::Page6, P::Page7 },
            { P::Page7, P::Page6, P::Page5, P::Page4, P::Page3, P::Page2, P::Page1 } },
        { "send with a stored profile", false, true, 0, { P::Page4, P::Page5b },
            { P::Page5b, P::Page4 } },
        { "edit, phone", true, true, 0, { P::Page1, P::Page4, P::Page5, P::Page6 }, {} },
        { "edit, e-mail", true, true, 2, { P::Page1, P::Page4, P::Page5, P::Page6 }, {} },
        { "edit, internet fax", true, true, 3, { P::Page1, P::Page2, P::Page4, P::Page5, P::Page6 },
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mFaxWizard::ForgetPages();
        forms::ScriptedDialogs dialogs;
        if (c.profiles) {
            SendingProfile profile;
            mSendingProfile::NewSendingProfile(profile, true);
            profile.ProfileName = QStringLiteral("Office");
            profile.SendBy = c.sendBy;
            ASSERT_TRUE(mSendingProfile::SaveSendingProfile(profile));
        }
        QList<P> road;
        QList<P> back;
        if (!c.edit) {
            mFaxWizard::ShowFaxWizard({ QString(), u"Bob"_qs }, { QString(), u"+49 30 1234567"_qs },
                { QString(), m_document }, false, false);
            road = Drive(c.sendBy, &back);
        } else {
            SendingProfile profile;
            ASSERT_TRUE(mSendingProfile::GetDefaultSendingProfile(profile));
            QTimer::singleShot(0, [&] {
                road = Drive(c.sendBy, nullptr);
                if (FaxWizardPage* page = Shown())
                    page->Control<QPushButton>(u"btnFinish"_qs)->click();
            });
            EXPECT_TRUE(mFaxWizard::ShowEditProfile(profile));
            EXPECT_EQ(Shown(), nullptr);
        }
        EXPECT_EQ(road, c.road);
        EXPECT_EQ(back, c.back);
        if (FaxWizardPage* page = Shown())
            page->Unload();
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        key.DeleteKeyRec(QStringLiteral("SendingProfiles"));
    }
}

TEST_F(WizardFlowTest, TheLoginIsCheckedAndStoredUnderTheTrimmedName)
{
    mFaxWizard::State() = FaxWizardState();
    mFaxWizard::State().SendBy = 3;
    auto& page = static_cast<frmFaxWizardPage2&>(mFaxWizard::Page(P::Page2));
    page.Show();
    auto* user = page.Control<QComboBox>(u"cboUsername"_qs);
    auto* password = page.Control<QLineEdit>(u"txtPassword"_qs);
    // A fresh wizard: nothing typed, remember cleared, the hidden HTTPS box ticked.
    EXPECT_EQ(user->currentText(), QString());
    EXPECT_EQ(password->text(), QString());
    forms::ScriptedDialogs dialogs;

    EXPECT_FALSE(page.Apply(true));
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList { Lang().Item(u"LID_ENTER_USERNAME"_qs) });

    // A wrong password: the question about the forgotten password, and the page stays.
    user->setEditText(u"  dora  "_qs);
    password->setText(u"wrong"_qs);
    dialogs.AnswerMessageBox(forms::kIdNo);
    EXPECT_FALSE(page.Apply(true));
    EXPECT_EQ(dialogs.MessagePrompts().last(), Lang().Item(u"LID_PASSWORD_IS_BAD"_qs));

    // The right one, typed with blanks around the name: checked and stored by the trimmed name.
    password->setText(u"pw"_qs);
    EXPECT_TRUE(page.Apply(true));
    const FaxWizardState& state = mFaxWizard::State();
    EXPECT_EQ(state.InterfaxUser, u"dora"_qs);
    EXPECT_EQ(state.InterfaxPassword, u"pw"_qs);
    ASSERT_FALSE(state.AccountKey.isEmpty());
    CInterfaxAccounts accounts;
    ASSERT_EQ(accounts.Count(), 1);
    EXPECT_EQ(accounts.Item(1)->Username(), u"dora"_qs);
    EXPECT_EQ(accounts.Item(1)->Key(), state.AccountKey);
    page.Unload();

    // Back to the page: the account is chosen again with its password.
    page.Show();
    EXPECT_EQ(page.Control<QComboBox>(u"cboUsername"_qs)->currentText(), u"dora"_qs);
    EXPECT_EQ(page.Control<QLineEdit>(u"txtPassword"_qs)->text(), u"pw"_qs);

    // Back never checks nor stores, and leaves no account key.
    page.Control<QComboBox>(u"cboUsername"_qs)->setEditText(u"someone else"_qs);
    page.Control<QLineEdit>(u"txtPassword"_qs)->setText(u"typed"_qs);
    const qsizetype shown = dialogs.MessagePrompts().size();
    EXPECT_TRUE(page.Apply(false));
    EXPECT_EQ(dialogs.MessagePrompts().size(), shown);
    EXPECT_EQ(state.InterfaxUser, u"someone else"_qs);
    EXPECT_EQ(state.AccountKey, QString());
    CInterfaxAccounts after;
    EXPECT_EQ(after.Count(), 1);
    page.Unload();

    // A service that does not answer: told so, and the page stays.
    StopService();
    page.Show();
    page.Control<QComboBox>(u"cboUsername"_qs)->setEditText(u"dora"_qs);
    page.Control<QLineEdit>(u"txtPassword"_qs)->setText(u"pw"_qs);
    EXPECT_FALSE(page.Apply(true));
    EXPECT_EQ(dialogs.MessagePrompts().last(), Lang().Item(u"LID_PASSWORD_IS_UNKNOWN"_qs));
}

TEST_F(WizardFlowTest, AUserOfTheSetUpsProfileReachesPriorityScheduleAndQualityFromPage5b)
{
    SendingProfile office;
    mSendingProfile::NewSendingProfile(office, true);
    office.ProfileName = QStringLiteral("Office");
    office.SendBy = 4;
    office.Priority = 2;
    ASSERT_TRUE(mSendingProfile::SaveSendingProfile(office));
    forms::ScriptedDialogs dialogs;
    mFaxWizard::ShowFaxWizard({ QString(), u"Bob"_qs }, { QString(), u"+49 30 1234567"_qs },
        { QString(), m_document }, false, false);
    ASSERT_EQ(Shown(), &mFaxWizard::Page(P::Page4));
    Shown()->Control<QPushButton>(u"btnNext"_qs)->click();
    FaxWizardPage* page5b = Shown();
    ASSERT_EQ(page5b, &mFaxWizard::Page(P::Page5b));
    auto* combo = page5b->Control<QComboBox>(u"cboProfiles"_qs);
    auto* next = page5b->Control<QPushButton>(u"btnNext"_qs);
    auto* send = page5b->Control<QPushButton>(u"btnFinish"_qs);
    EXPECT_TRUE(send->isVisible());
    EXPECT_FALSE(next->isVisible()) << "a stored profile sends from here";

    combo->setCurrentIndex(combo->count() - 1);
    EXPECT_TRUE(next->isVisible());
    EXPECT_FALSE(send->isVisible());
    EXPECT_FALSE(page5b->Control<QPushButton>(u"btnPreview"_qs)->isEnabled());
    next->click();
    // On through priority, quality and schedule to the summary, with the profile's settings.
    QList<P> road;
    for (int guard = 0; guard < 4 && Shown(); ++guard) {
        road << Shown()->Page();
        if (Shown()->Page() == P::Page7)
            break;
        Shown()->Control<QPushButton>(u"btnNext"_qs)->click();
    }
    EXPECT_EQ(road, (QList<P> { P::Page5, P::Page6, P::Page7 }));
    const FaxWizardState& state = mFaxWizard::State();
    EXPECT_FALSE(state.UseProfile);
    EXPECT_EQ(state.Priority, 2);
    EXPECT_EQ(state.RecipientNumbers, (QStringList { QString(), u"+49 30 1234567"_qs }));
    // The summary offers to keep the settings as a profile of one's own, under a new name.
    FaxWizardPage& summary = mFaxWizard::Page(P::Page7);
    EXPECT_TRUE(summary.Control<QCheckBox>(u"chkSave"_qs)->isChecked());
    EXPECT_NE(summary.Control<QLineEdit>(u"txtProfileName"_qs)->text(), u"Office"_qs);
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList());
    // Back from here is the road without a profile, recipients and transport included.
    QList<P> back;
    for (int guard = 0; guard < 8 && Shown(); ++guard) {
        back << Shown()->Page();
        auto* button = Shown()->Control<QPushButton>(u"btnBack"_qs);
        if (!button->isEnabled())
            break;
        button->click();
    }
    EXPECT_EQ(back, (QList<P> { P::Page7, P::Page6, P::Page5, P::Page4, P::Page3, P::Page1 }));
}

} // namespace
