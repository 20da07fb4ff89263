#include "wizard/mFaxWizard.h"

#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "wizard/FaxWizardPage.h"
#include "wizard/frmFaxWizardPage1.h"
#include "wizard/frmFaxWizardPage2.h"
#include "wizard/frmFaxWizardPage3.h"
#include "wizard/frmFaxWizardPage4.h"
#include "wizard/frmFaxWizardPage5.h"
#include "wizard/frmFaxWizardPage5b.h"
#include "wizard/frmFaxWizardPage6.h"
#include "wizard/frmFaxWizardPage7.h"
#include "wizard/frmFaxWizardRecip.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <array>
#include <exception>
#include <memory>

namespace mFaxWizard {

namespace {

// The pages of a modal chain are shown one after another from one loop, which ends when the
// page shown last is unloaded without a successor.
struct ModalChain {
    QPointer<FaxWizardPage> current;
    QEventLoop loop;
};

QList<ModalChain*>& Chains()
{
    static QList<ModalChain*> chains;
    return chains;
}

std::array<std::unique_ptr<FaxWizardPage>, 8>& Pages()
{
    static std::array<std::unique_ptr<FaxWizardPage>, 8> pages;
    return pages;
}

std::unique_ptr<FaxWizardPage> MakePage(WizardPage page)
{
    switch (page) {
    case WizardPage::Page1:
        return std::make_unique<frmFaxWizardPage1>();
    case WizardPage::Page2:
        return std::make_unique<frmFaxWizardPage2>();
    case WizardPage::Page3:
        return std::make_unique<frmFaxWizardPage3>();
    case WizardPage::Page4:
        return std::make_unique<frmFaxWizardPage4>();
    case WizardPage::Page5:
        return std::make_unique<frmFaxWizardPage5>();
    case WizardPage::Page6:
        return std::make_unique<frmFaxWizardPage6>();
    case WizardPage::Page7:
        return std::make_unique<frmFaxWizardPage7>();
    case WizardPage::Page5b:
        return std::make_unique<frmFaxWizardPage5b>();
    }
    return nullptr;
}

void ShowInChain(ModalChain& chain, FaxWizardPage& page)
{
    chain.current = &page;
    QObject::connect(
        &page, &platform::forms::Form::Unloaded, &chain.loop,
        [&chain, &page] {
            if (chain.current == &page)
                chain.loop.quit();
        },
        Qt::SingleShotConnection);
    // Qt applies modality only to a window that is not shown yet.
    page.Window()->setWindowModality(Qt::ApplicationModal);
    page.Show(platform::forms::Form::Modality::Modeless);
}

bool PhoneOrEmail(const FaxWizardState& state)
{
    return state.SendBy == 0 || state.SendBy == 2 || state.SendBy == 4;
}

} // namespace

FaxWizardState& State()
{
    static FaxWizardState state;
    return state;
}

void ProfileToWizardState(
    const SendingProfile& profile, const CoverChoice& cover, FaxWizardState& state)
{
    state.SendBy = profile.SendBy;
    state.EFaxProvider = profile.EFaxProvider;
    state.AccountKey = profile.AccountKey;
    state.InterfaxUser.clear();
    state.InterfaxPassword.clear();
    state.SavePassword = false;
    state.UseHttps = true;
    state.DefCoverpageType = profile.DefCoverpageType;
    state.DefCoverpageFile = profile.DefCoverpageFile;
    state.Cover = cover;
    state.Sender = profile.SenderInformation;
    state.Priority = profile.Priority;
    state.PrintOutcomes = profile.PrintOutcomes;
    state.LimitPages = !profile.UlimitedPages;
    state.MaxPages = profile.MaxPages;
    state.PrinterName = profile.PrinterName;
    state.Quality = profile.Quality;
    state.Schedule = profile.Schedule;
    state.ProfileName = profile.ProfileName;
}

void WizardStateToProfile(const FaxWizardState& state, SendingProfile& profile, CoverChoice& cover)
{
    profile.SendBy = state.SendBy;
    profile.EFaxProvider = state.EFaxProvider;
    profile.AccountKey = state.AccountKey;
    profile.DefCoverpageType = state.DefCoverpageType;
    profile.DefCoverpageFile = state.DefCoverpageFile;
    profile.SenderInformation = state.Sender;
    profile.Priority = state.Priority;
    profile.PrintOutcomes = state.PrintOutcomes;
    profile.UlimitedPages = !state.LimitPages;
    profile.MaxPages = state.MaxPages;
    profile.PrinterName = state.PrinterName;
    profile.Quality = state.Quality;
    profile.Schedule = state.Schedule;
    profile.ProfileName = state.ProfileName;
    profile.MSFaxServer.clear();
    cover = state.Cover;
}

void TakeRecipients(FaxWizardState& state, const QStringList& names, const QStringList& numbers)
{
    state.RecipientNames = QStringList { QString() };
    state.RecipientNumbers = QStringList { QString() };
    // Recipient i is names(i) and numbers(i), whichever list is longer. One without name and
    // number is none: the list would show it as an empty row, and a send would dial "".
    for (qsizetype i = 1; i < std::max(names.size(), numbers.size()); ++i) {
        const QString name = names.value(i);
        const QString number = numbers.value(i);
        if (name.trimmed().isEmpty() && number.trimmed().isEmpty())
            continue;
        state.RecipientNames << name;
        state.RecipientNumbers << number;
    }
}

void ShowFaxWizard(const QStringList& names, const QStringList& numbers, const QStringList& files,
    bool modal, bool exitOnClose)
{
    try {
        // A new wizard is a new fax: who had an earlier one's is no matter of its sends.
        SpoolJobs::ForgetOwnSends();
        SendingProfile profile;
        QString key;
        const bool useProfile = mSendingProfile::GetSendingProfilesCount() > 0;
        if (useProfile) {
            key = mSendingProfile::GetDefaultProfileKey();
            // A profile that cannot be read gives a new profile's values, not a half-read record.
            SendingProfile stored;
            if (mSendingProfile::LoadSendingProfile(stored, key))
                profile = stored;
            else
                mSendingProfile::NewSendingProfile(profile, false);
        } else {
            mSendingProfile::NewSendingProfile(profile, true);
        }
        CoverChoice cover;
        mSendingProfile::LoadCoverpageData(
            cover, profile.DefCoverpageType, profile.DefCoverpageFile);

        FaxWizardState& state = State();
        ProfileToWizardState(profile, cover, state);
        state.bEditProfileMode = false;
        state.ShowModal = modal;
        state.ExitOnClose = exitOnClose;
        state.UseProfile = useProfile;
        state.ProfileKey = key;
        state.SaveAsProfile = true;
        TakeRecipients(state, names, numbers);
        mCommon::CopyStringArray(state.Files, files, 1, 1);
        state.ScheduleTime = QDateTime();

        SwitchPage(Page(useProfile ? WizardPage::Page4 : WizardPage::Page1), nullptr);
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), QStringLiteral("mFaxWizard::ShowFaxWizard"));
    }
}

bool ShowEditProfile(SendingProfile& profile)
{
    try {
        FaxWizardState& state = State();
        ProfileToWizardState(profile, CoverChoice(), state);
        state.bEditProfileMode = true;
        state.ShowModal = true;
        state.ExitOnClose = false;
        state.UseProfile = true;
        state.SaveAsProfile = false;
        state.ProfileKey = profile.Key;
        state.RecipientNames = QStringList { QString() };
        state.RecipientNumbers = QStringList { QString() };
        state.Files = QStringList { QString() };
        state.ScheduleTime = QDateTime();

        SwitchPage(Page(WizardPage::Page1), nullptr);

        if (!State().SaveAsProfile)
            return false;
        CoverChoice scratch;
        WizardStateToProfile(State(), profile, scratch);
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), QStringLiteral("mFaxWizard::ShowEditProfile"));
        return false;
    }
}

FaxWizardPage& Page(WizardPage page)
{
    std::unique_ptr<FaxWizardPage>& slot = Pages().at(std::size_t(page));
    if (!slot)
        slot = MakePage(page);
    return *slot;
}

void ForgetPages()
{
    for (std::unique_ptr<FaxWizardPage>& page : Pages()) {
        if (page)
            page->Unload();
        page.reset();
    }
}

void SwitchPage(FaxWizardPage& next, FaxWizardPage* current)
{
    using platform::forms::Form;
    // The new page reads the record while the old one is still there; only then is the old
    // one unloaded, so the run never passes through a moment without a window.
    next.Load();
    // The chain's loop ends when the page it shows is unloaded without a successor: the
    // successor is named before the old page goes, or the loop would end with the old page and
    // leave the new one open after the chain's caller has gone on (a profile made by "New" was
    // then lost, and its page 4 checked as a send).
    if (State().ShowModal && current && !Chains().isEmpty() && Chains().last()->current == current)
        Chains().last()->current = &next;
    if (current && current != &next && current->IsLoaded()) {
        next.SetStartUpPosition(Form::StartUpPosition::Manual);
        next.Window()->move(current->Window()->pos());
        current->Unload();
    } else {
        next.SetStartUpPosition(Form::StartUpPosition::CentreScreen);
    }
    mCommon::SetFormOwner(next.Window());

    if (!State().ShowModal) {
        next.Show(Form::Modality::Modeless);
        return;
    }
    if (current && !Chains().isEmpty()) {
        ShowInChain(*Chains().last(), next);
        return;
    }
    // The first page of a modal chain: every later page is shown from this one loop, which
    // keeps the nesting flat however often the user goes back and forth.
    ModalChain chain;
    Chains().append(&chain);
    ShowInChain(chain, next);
    if (next.IsLoaded())
        chain.loop.exec();
    Chains().removeAll(&chain);
}

std::optional<WizardPage> NextPage(WizardPage from, const FaxWizardState& state)
{
    const bool edit = state.bEditProfileMode;
    switch (from) {
    case WizardPage::Page1:
        if (state.SendBy == 3)
            return WizardPage::Page2;
        if (state.SendBy == 0 || state.SendBy == 4
            || (state.SendBy == 2 && state.EFaxProvider == 0))
            return edit ? WizardPage::Page4 : WizardPage::Page3;
        return std::nullopt;
    case WizardPage::Page2:
        return edit ? WizardPage::Page4 : WizardPage::Page3;
    case WizardPage::Page3:
        return WizardPage::Page4;
    case WizardPage::Page4:
        return state.UseProfile && !edit ? WizardPage::Page5b : WizardPage::Page5;
    case WizardPage::Page5:
        return WizardPage::Page6;
    case WizardPage::Page6:
        return edit ? std::nullopt : std::optional(WizardPage::Page7);
    case WizardPage::Page5b:
        // Page 5b's step-by-step entry leaves the stored profiles for the road through 5 to 7.
        return state.UseProfile ? std::nullopt : std::optional(WizardPage::Page5);
    case WizardPage::Page7:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<WizardPage> PreviousPage(WizardPage from, const FaxWizardState& state)
{
    const bool edit = state.bEditProfileMode;
    switch (from) {
    case WizardPage::Page1:
        return std::nullopt;
    case WizardPage::Page2:
        return WizardPage::Page1;
    case WizardPage::Page3:
        if (state.SendBy == 3)
            return WizardPage::Page2;
        if (PhoneOrEmail(state))
            return WizardPage::Page1;
        return std::nullopt;
    case WizardPage::Page4:
        if (edit)
            return state.SendBy == 3 ? WizardPage::Page2 : WizardPage::Page1;
        if (state.UseProfile)
            return std::nullopt;
        return WizardPage::Page3;
    case WizardPage::Page5:
        return WizardPage::Page4;
    case WizardPage::Page6:
        return WizardPage::Page5;
    case WizardPage::Page7:
        return WizardPage::Page6;
    case WizardPage::Page5b:
        return WizardPage::Page4;
    }
    return std::nullopt;
}

bool EditRecipient(platform::Hwnd owner, QString& name, QString& number)
{
    frmFaxWizardRecip dialog;
    QString editedName;
    QString editedNumber;
    try {
        dialog.Load();
        dialog.Control<QLineEdit>(QStringLiteral("txtName"))->setText(name);
        dialog.Control<QLineEdit>(QStringLiteral("txtNumber"))->setText(number);
    } catch (const std::exception&) {
    }
    try {
        dialog.Show(platform::forms::Form::Modality::Modal, owner);
    } catch (const std::exception&) {
    }
    if (dialog.IsLoaded()) {
        editedName = dialog.Control<QLineEdit>(QStringLiteral("txtName"))->text();
        editedNumber = dialog.Control<QLineEdit>(QStringLiteral("txtNumber"))->text();
    }
    dialog.Unload();
    if (editedName.isEmpty() || editedNumber.isEmpty())
        return false;
    name = editedName;
    number = editedNumber;
    return true;
}

} // namespace mFaxWizard
