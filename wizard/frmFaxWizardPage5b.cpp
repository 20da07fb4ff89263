#include "wizard/frmFaxWizardPage5b.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "transports/mEFax.h"
#include "transports/mFaxWizard.h"
#include "wizard/PageControls.h"
#include "wizard/RecipientList.h"
#include "wizard/RecipientListEdits.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <exception>

using platform::forms::TwipsRect;

namespace {

// Item data of the combo's last entry, which leaves the stored profiles for pages 5 to 7.
constexpr int kStepByStepEntry = -2;

} // namespace

frmFaxWizardPage5b::frmFaxWizardPage5b(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage5b"), WizardPage::Page5b, parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

QTreeWidget* frmFaxWizardPage5b::List()
{
    return Control<QTreeWidget>(QStringLiteral("lvRecipients"));
}

void frmFaxWizardPage5b::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Send a Fax..."));
    QLabel* heading = AddHeaderTitle(QStringLiteral("Label1"),
        QStringLiteral("Select fax sending profile and enter person name and number who you want "
                       "to send fax to."));
    heading->setWordWrap(true);
    heading->setGeometry(TwipsRect(240, 150, 7365, 600));

    PageLabel(QStringLiteral("Label2"), QStringLiteral("Fax sending profile:"), window,
        TwipsRect(240, 1080, 1860, 255));
    auto* profiles = new QComboBox(window);
    profiles->setObjectName(QStringLiteral("cboProfiles"));
    profiles->setGeometry(TwipsRect(2160, 1035, 4035, 330));
    auto* newProfile = new QPushButton(QStringLiteral("New"), window);
    newProfile->setObjectName(QStringLiteral("btnNewProfile"));
    newProfile->setGeometry(TwipsRect(6390, 1035, 1215, 330));
    PageLabel(
        QStringLiteral("Label3"), QStringLiteral("Name:"), window, TwipsRect(240, 1530, 1860, 255));
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("txtRecipName"));
    name->setGeometry(TwipsRect(2160, 1500, 4035, 315));
    PageLabel(QStringLiteral("Label4"), QStringLiteral("Fax number:"), window,
        TwipsRect(240, 1920, 1860, 255));
    auto* fax = new QLineEdit(window);
    fax->setObjectName(QStringLiteral("txtRecipFax"));
    fax->setGeometry(TwipsRect(2160, 1890, 4035, 315));
    auto* book = new QPushButton(window);
    book->setObjectName(QStringLiteral("btnAddAB"));
    book->setIcon(window->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    book->setToolTip(QStringLiteral("Add recipient(s) from Address book"));
    book->setGeometry(TwipsRect(6390, 1890, 450, 315));

    PageLabel(QStringLiteral("lblRecipients"), QStringLiteral("Fax recipients:"), window,
        TwipsRect(240, 2370, 5955, 255));
    QTreeWidget* list = RecipientList::Make(window, QStringLiteral("lvRecipients"));
    list->setGeometry(TwipsRect(240, 2625, 5955, 2280));
    auto* add = PageButton(QStringLiteral("btnAdd"), QStringLiteral("Add..."),
        QStringLiteral("Add recipients to the selected profile"), window,
        TwipsRect(6390, 2625, 1215, 330));
    auto* edit = PageButton(QStringLiteral("btnEdit"), QStringLiteral("Edit..."),
        QStringLiteral("Modify the selected recipient's name and Fax number"), window,
        TwipsRect(6390, 2985, 1215, 330));
    auto* remove = PageButton(QStringLiteral("btnRemove"), QStringLiteral("Remove"),
        QStringLiteral("Remove selected recipient from list"), window,
        TwipsRect(6390, 3345, 1215, 330));

    auto* preview = new QPushButton(QStringLiteral("Preview Fax..."), window);
    preview->setObjectName(QStringLiteral("btnPreview"));
    preview->setGeometry(TwipsRect(1575, 5280, 1815, 375));
    auto* finish = new QPushButton(QStringLiteral("Send a Fax"), window);
    finish->setObjectName(QStringLiteral("btnFinish"));
    finish->setGeometry(TwipsRect(4935, 5280, 1215, 375));

    auto* postfix = new QLabel(QStringLiteral(" (default)"), window);
    postfix->setObjectName(QStringLiteral("lblProfileDefaultPostfix_"));
    postfix->hide();
    auto* stepByStep = new QLabel(QStringLiteral("Choose each setting (step by step)"), window);
    stepByStep->setObjectName(QStringLiteral("lblStepByStepEntry_"));
    stepByStep->hide();
    for (int i = 1; i <= 2; ++i) {
        auto* column = new QLabel(
            i == 1 ? QStringLiteral("Recipient name") : QStringLiteral("Fax number"), window);
        column->setObjectName(QStringLiteral("lblRecipientsCols_(%1)").arg(i));
        column->hide();
    }

    QObject::connect(add, &QPushButton::clicked, this, [this] { (void)Add(false, false); });
    QObject::connect(edit, &QPushButton::clicked, this, [this] {
        RecipientListEdits::EditSelected(List(), HWnd());
        UpdateButtons();
    });
    QObject::connect(remove, &QPushButton::clicked, this, [this] {
        RecipientListEdits::RemoveSelected(List());
        UpdateButtons();
    });
    QObject::connect(book, &QPushButton::clicked, this, [this] {
        RecipientList::AddFromAddressBook(HWnd(), List(), Source("btnAddAB_Click"));
        UpdateButtons();
    });
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    QObject::connect(name, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    QObject::connect(fax, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    QObject::connect(finish, &QPushButton::clicked, this, [this] { btnFinish_Click(); });
    QObject::connect(preview, &QPushButton::clicked, this, [this] { btnPreview_Click(); });
    QObject::connect(newProfile, &QPushButton::clicked, this, [this] { btnNewProfile_Click(); });
    QObject::connect(profiles, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
}

bool frmFaxWizardPage5b::StepByStepChosen()
{
    auto* combo = Control<QComboBox>(QStringLiteral("cboProfiles"));
    return combo->currentIndex() >= 0 && combo->currentData().toInt() == kStepByStepEntry;
}

void frmFaxWizardPage5b::OnLoad()
{
    try {
        Lang().LocalizeForm(Window());
        const FaxWizardState& state = mFaxWizard::State();
        NextButton()->hide();
        auto* finish = Control<QPushButton>(QStringLiteral("btnFinish"));
        finish->setGeometry(NextButton()->geometry());
        finish->setDefault(true);
        QWidget::setTabOrder(BackButton(), finish);
        QTreeWidget* list = List();
        RecipientList::SetColumnTexts(list, Window());
        ReloadProfiles(QString());
        RecipientList::FitColumns(list);
        RecipientList::Fill(list, state.RecipientNames, state.RecipientNumbers);
        UpdateButtons();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Form_Load"));
    }
}

void frmFaxWizardPage5b::ReloadProfiles(const QString& wanted)
{
    try {
        const QString key = wanted.isEmpty() ? mFaxWizard::State().ProfileKey : wanted;
        Profiles.clear();
        mSendingProfile::LoadSendingProfiles(Profiles);
        auto* combo = Control<QComboBox>(QStringLiteral("cboProfiles"));
        combo->clear();
        const QString postfix
            = Control<QLabel>(QStringLiteral("lblProfileDefaultPostfix_"))->text();
        int selected = -1;
        for (qsizetype i = 0; i < Profiles.size(); ++i) {
            const SendingProfile& profile = Profiles.at(i);
            combo->addItem(profile.ProfileName + (profile.IsDefault ? postfix : QString()), int(i));
            if (selected < 0 && (key.isEmpty() ? profile.IsDefault : profile.Key == key))
                selected = int(i);
        }
        if (selected < 0 && combo->count() > 0)
            selected = 0;
        // Without it a user of the set-up's profile never reaches priority, schedule and
        // quality: the road through pages 5 to 7, which can save a profile of one's own.
        combo->addItem(
            Control<QLabel>(QStringLiteral("lblStepByStepEntry_"))->text(), kStepByStepEntry);
        combo->setCurrentIndex(selected);
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Name() + u".ReloadProfiles");
    }
}

void frmFaxWizardPage5b::UpdateButtons()
{
    const bool typed = !Control<QLineEdit>(QStringLiteral("txtRecipName"))->text().isEmpty()
        || !Control<QLineEdit>(QStringLiteral("txtRecipFax"))->text().isEmpty();
    Control<QWidget>(QStringLiteral("btnAdd"))->setEnabled(typed);
    const bool selected = !List()->selectedItems().isEmpty();
    Control<QWidget>(QStringLiteral("btnEdit"))->setEnabled(selected);
    Control<QWidget>(QStringLiteral("btnRemove"))->setEnabled(selected);
    // The step-by-step entry goes on to the next page instead of sending.
    const bool stepByStep = StepByStepChosen();
    NextButton()->setVisible(stepByStep);
    NextButton()->setDefault(stepByStep);
    auto* finish = Control<QPushButton>(QStringLiteral("btnFinish"));
    finish->setVisible(!stepByStep);
    finish->setDefault(!stepByStep);
    Control<QWidget>(QStringLiteral("btnPreview"))->setEnabled(!stepByStep);
}

bool frmFaxWizardPage5b::Add(bool silent, bool dontStop)
{
    try {
        auto* nameBox = Control<QLineEdit>(QStringLiteral("txtRecipName"));
        auto* faxBox = Control<QLineEdit>(QStringLiteral("txtRecipFax"));
        const QString name = nameBox->text().trimmed();
        const QString number = faxBox->text().trimmed();
        if (name.isEmpty() && number.isEmpty())
            return true;
        if (name.isEmpty()) {
            if (!silent) {
                nameBox->setFocus();
                mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_WZRD_RCPNT_NAME_EMPTY")),
                    platform::forms::kMbOk, QString(), HWnd());
            }
            if (!dontStop)
                return false;
        }
        if (const QString refusal = RecipientList::NumberRefusal(name, number, 0);
            !refusal.isEmpty()) {
            if (!silent) {
                faxBox->setFocus();
                RecipientList::ShowRefusal(refusal, HWnd());
            }
            return false;
        }
        nameBox->clear();
        faxBox->clear();
        RecipientListEdits::AddUnlessListed(List(), name, number);
        UpdateButtons();
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Add"));
        return false;
    }
}

bool frmFaxWizardPage5b::Apply(bool silent, bool dontStop)
{
    try {
        FaxWizardState& state = mFaxWizard::State();
        bool failed = false;
        auto message = [&](const char* key) {
            if (!silent)
                mSetWindowStyle::MsgBoxEx(
                    Lang().Item(QLatin1StringView(key)), platform::forms::kMbOk, QString(), HWnd());
        };
        if (!Add(silent, dontStop)) {
            if (!dontStop)
                return false;
            failed = true;
        }
        QStringList names;
        QStringList numbers;
        RecipientList::Read(List(), names, numbers);
        if (numbers.size() <= 1) {
            message("LID_WZRD_NO_RCPNTS");
            if (!silent)
                Control<QWidget>(QStringLiteral("txtRecipName"))->setFocus();
            if (!dontStop)
                return false;
            failed = true;
        }
        // A recipient given by another program is checked as a typed one is.
        if (!RecipientList::NumbersAccepted(List(), silent, HWnd())) {
            if (!dontStop)
                return false;
            failed = true;
        }
        if (StepByStepChosen()) {
            // Pages 5 to 7 take it from here with the settings the wizard started with; page
            // 7 offers to save them under a name of their own.
            state.UseProfile = false;
            state.SaveAsProfile = true;
            state.ProfileKey.clear();
            state.ProfileName.clear();
            state.RecipientNames = names;
            state.RecipientNumbers = numbers;
            return !failed;
        }
        auto* combo = Control<QComboBox>(QStringLiteral("cboProfiles"));
        qsizetype chosen = -1;
        if (combo->currentIndex() >= 0)
            chosen = combo->currentData().toInt();
        if (chosen < 0 || chosen >= Profiles.size()) {
            chosen = -1;
            message("LID_NO_PROFILES");
            if (!dontStop)
                return false;
            failed = true;
        } else {
            const std::int32_t sendBy = Profiles.at(chosen).SendBy;
            if (!mMailFuncs::IsOutlookInstalled() && sendBy == mFaxCommon::kSendByEFax) {
                message("LID_PROFILE_REQUIRES_OUTLOOK");
                if (!dontStop)
                    return false;
                failed = true;
            }
            if (sendBy == mFaxCommon::kSendByInterfax || sendBy == mFaxCommon::kSendByEFax) {
                for (qsizetype i = 1; i < numbers.size(); ++i) {
                    bool converted = false;
                    if (mFaxCommon::IsInternationalNumber(
                            mFaxCommon::Convert2InternationalNotation(numbers.at(i), converted)))
                        continue;
                    if (silent || sendBy == mFaxCommon::kSendByEFax) {
                        message("LID_INTERNATIONAL_NUMBER_REQUIRED");
                        if (!dontStop)
                            return false;
                        failed = true;
                        continue;
                    }
                    if (mSetWindowStyle::MsgBoxEx(
                            Lang().Item(QStringLiteral("LID_INTERNATIONAL_NUMBER_RECOMENDED")),
                            platform::forms::kMbYesNo, QString(), HWnd())
                        == platform::forms::kIdYes)
                        break;
                    if (!dontStop)
                        return false;
                    failed = true;
                }
            }
            if (sendBy == mFaxCommon::kSendByEFax) {
                for (qsizetype i = 1; i < numbers.size(); ++i) {
                    bool converted = false;
                    if (!mEFax::IsTPCCoveraged(
                            mFaxCommon::Convert2InternationalNotation(numbers.at(i), converted),
                            !silent)) {
                        if (!dontStop)
                            return false;
                        failed = true;
                    }
                }
            }
        }
        state.UseProfile = true;
        state.SaveAsProfile = false;
        state.ProfileKey = chosen >= 0 ? Profiles.at(chosen).Key : QString();
        state.RecipientNames = names;
        state.RecipientNumbers = numbers;
        if (chosen < 0)
            return false;

        Profile = Profiles.at(chosen);
        Profile.SenderInformation = state.Sender;
        if (Profile.Schedule == 1)
            Profile.Schedule = 0;
        Cover = state.Cover;

        FaxJob job;
        job.SendBy = Profile.SendBy;
        job.IsEmf = IsEmfInput;
        job.Attachments = state.Files.isEmpty() ? QStringList { QString() } : state.Files;
        job.Quality = Profile.Quality;
        job.CoverpageType = Cover.CoverpageType;
        job.CoverpageFile = Cover.CoverpageFile;
        job.RecipientNames = names.mid(1).join(QStringLiteral(", "));
        job.RecipientNumbers = numbers.mid(1).join(QStringLiteral(", "));
        job.RecipientCount = std::int32_t(numbers.size() - 1);
        job.Subject = Cover.Subject;
        job.Note = Cover.Note;
        job.DateText = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
        mFaxCommon::CopyUserInfo(job.Sender, Profile.SenderInformation);
        // The kept job holds the images rendered for it; only a changed fax needs new ones.
        if (!IsSameFaxJob(Job, job, false))
            Job = job;
        return !failed;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Apply"));
        return false;
    }
}

void frmFaxWizardPage5b::ShowRecipientsLeft(const QStringList& names, const QStringList& numbers)
{
    FaxWizardPage::ShowRecipientsLeft(names, numbers);
    RecipientList::Fill(List(), names, numbers);
    // As Apply makes the job of these recipients, so that it keeps its images.
    Job.RecipientNames = names.mid(1).join(QStringLiteral(", "));
    Job.RecipientNumbers = numbers.mid(1).join(QStringLiteral(", "));
    Job.RecipientCount = std::int32_t(numbers.size() - 1);
    UpdateButtons();
}

void frmFaxWizardPage5b::btnFinish_Click()
{
    SendAndClose("btnFinish_Click", [this](bool& sent) {
        if (!Apply(false, false))
            return;
        FaxWizardState& state = mFaxWizard::State();
        sent = mFaxWizard::FaxWizard_SendFax_(this, Job, Profile, Cover, state.RecipientNames,
            state.RecipientNumbers, state.Files, state.ScheduleTime, true);
        if (sent)
            mSendingProfile::UpdateProfileUsage(Profile.Key);
    });
}

void frmFaxWizardPage5b::btnPreview_Click()
{
    bool ok = false;
    try {
        ok = Apply(true, true);
    } catch (...) {
        ok = false;
    }
    Window()->setEnabled(false);
    auto* preview = Control<QWidget>(QStringLiteral("btnPreview"));
    preview->setEnabled(false);
    platform::forms::DoEvents();
    try {
        if (Job.PreviewTiff.isEmpty())
            (void)mFaxWizard::Services().PrintDocuments(Job, true, HWnd());
        if (!Job.PreviewTiff.isEmpty())
            mCommon::TiffShellOpen(Job.PreviewTiff);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        Job.PreviewTiff.clear();
        Job.BodyTiff.clear();
        Job.CoverTiff.clear();
    }
    preview->setEnabled(true);
    Window()->setEnabled(true);
}

void frmFaxWizardPage5b::btnNewProfile_Click()
{
    SendingProfile record;
    const bool asDefault = Profiles.isEmpty();
    mSendingProfile::NewSendingProfile(record, asDefault);
    const FaxWizardState saved = mFaxWizard::State();
    const bool finished = mFaxWizard::ShowEditProfile(record);
    mFaxWizard::State() = saved;
    if (!finished)
        return;
    record.IsDefault = asDefault;
    (void)mSendingProfile::SaveSendingProfile(record);
    ReloadProfiles(record.Key);
    UpdateButtons();
}
