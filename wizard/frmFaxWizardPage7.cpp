#include "wizard/frmFaxWizardPage7.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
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

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <exception>

using platform::forms::TwipsRect;

namespace {

QString JoinRecipients(const QStringList& list)
{
    return list.mid(1).join(QStringLiteral(", "));
}

QLabel* HiddenLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

} // namespace

frmFaxWizardPage7::frmFaxWizardPage7(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage7"), WizardPage::Page7, parent)
{
}

QTreeWidget* frmFaxWizardPage7::List()
{
    return Control<QTreeWidget>(QStringLiteral("lvRecipients"));
}

void frmFaxWizardPage7::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Finish"));
    AddHeaderTitle(QStringLiteral("Label1"), QStringLiteral("Completing the Send Fax Wizard"));
    auto* logo = new QLabel(Header());
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setPixmap(window->style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    logo->setGeometry(TwipsRect(7005, 210, 600, 600));

    auto* label3 = new QLabel(QStringLiteral("Recipients:"), window);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setGeometry(TwipsRect(240, 1020, 5880, 255));
    QTreeWidget* list = RecipientList::Make(window, QStringLiteral("lvRecipients"));
    list->setGeometry(TwipsRect(240, 1275, 5880, 1290));
    auto* add = PageButton(QStringLiteral("btnAdd"), QStringLiteral("Add..."),
        QStringLiteral("Add a recipient"), window, TwipsRect(6270, 1275, 1335, 330));
    auto* edit = PageButton(QStringLiteral("btnEdit"), QStringLiteral("Edit..."),
        QStringLiteral("Edit recipients information"), window, TwipsRect(6270, 1635, 1335, 330));
    auto* remove = PageButton(QStringLiteral("btnRemove"), QStringLiteral("Remove"),
        QStringLiteral("Remove selected recipient from list"), window,
        TwipsRect(6270, 1995, 1335, 330));
    auto* book = new QPushButton(window);
    book->setObjectName(QStringLiteral("btnAddAB"));
    book->setIcon(window->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    book->setToolTip(QStringLiteral("Add recipient(s) from Address book"));
    book->setGeometry(TwipsRect(6270, 2355, 450, 330));

    auto* label2 = new QLabel(QStringLiteral("Summary:"), window);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setGeometry(TwipsRect(240, 2640, 5880, 255));
    auto* settings = new QPlainTextEdit(window);
    settings->setObjectName(QStringLiteral("txtSettings"));
    settings->setReadOnly(true);
    settings->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    settings->setGeometry(TwipsRect(240, 2895, 7365, 1260));

    auto* save = new QCheckBox(QStringLiteral("Save as a Fax profile"), window);
    save->setObjectName(QStringLiteral("chkSave"));
    save->setGeometry(TwipsRect(240, 4290, 3000, 285));
    auto* save2 = new QCheckBox(QStringLiteral("Update profile"), window);
    save2->setObjectName(QStringLiteral("chkSave2"));
    save2->hide();
    auto* nameLabel = new QLabel(QStringLiteral("Profile name:"), window);
    nameLabel->setObjectName(QStringLiteral("lblProfileName"));
    nameLabel->setGeometry(TwipsRect(3360, 4320, 1320, 255));
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("txtProfileName"));
    name->setGeometry(TwipsRect(4680, 4275, 2925, 315));

    auto* preview = new QPushButton(QStringLiteral("Preview Fax..."), window);
    preview->setObjectName(QStringLiteral("btnPreview"));
    preview->setGeometry(TwipsRect(1575, 5280, 1815, 375));

    HiddenLabel(QStringLiteral("lblRecipientsCols_(1)"), QStringLiteral("Recipient name"), window);
    HiddenLabel(QStringLiteral("lblRecipientsCols_(2)"), QStringLiteral("Fax number"), window);
    HiddenLabel(QStringLiteral("lblSettings_"),
        QStringLiteral("Fax subject:\t<subject>\r\nPriority:\t\t<priority>\r\nQuality:\t\t<quality>"
                       "\r\nSend & Print:\t<print>, Printer: <printer>\r\nFax service:\t<service>"
                       "\r\nSend Fax:\t<schedule>\r\n"),
        window);
    HiddenLabel(QStringLiteral("lblPrint_(0)"), QStringLiteral("No"), window);
    HiddenLabel(QStringLiteral("lblPrint_(1)"), QStringLiteral("Yes"), window);

    QObject::connect(add, &QPushButton::clicked, this, [this] {
        QString name;
        QString number;
        if (mFaxWizard::EditRecipient(HWnd(), name, number)) {
            RecipientListEdits::AddUnlessListed(List(), name, number);
        }
        ClearRenderedFax();
        UpdateControls();
    });
    QObject::connect(edit, &QPushButton::clicked, this, [this] {
        RecipientListEdits::EditSelected(List(), HWnd());
        ClearRenderedFax();
    });
    QObject::connect(remove, &QPushButton::clicked, this, [this] {
        RecipientListEdits::RemoveSelected(List());
        ClearRenderedFax();
        UpdateControls();
    });
    QObject::connect(book, &QPushButton::clicked, this, [this] {
        RecipientList::AddFromAddressBook(HWnd(), List(), Source("btnAddAB_Click"));
        ClearRenderedFax();
        UpdateControls();
    });
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    QObject::connect(save, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    QObject::connect(preview, &QPushButton::clicked, this, [this] { btnPreview_Click(); });
}

QString frmFaxWizardPage7::SummaryText()
{
    const FaxWizardState& state = mFaxWizard::State();
    QString text = Control<QLabel>(QStringLiteral("lblSettings_"))->text();
    text.replace(QStringLiteral("<subject>"), state.Cover.Subject);
    text.replace(QStringLiteral("<priority>"), mFaxCommon::EFaxPriority2Str(state.Priority));
    text.replace(QStringLiteral("<quality>"), mFaxCommon::FaxQuality2Str(state.Quality));
    if (!state.PrintOutcomes) {
        const qsizetype at = text.indexOf(QStringLiteral("<print>"));
        if (at >= 0) {
            const qsizetype from = at + 7;
            qsizetype to = text.indexOf(u'\n', from);
            if (to < 0)
                to = text.size();
            else if (to > from && text.at(to - 1) == u'\r')
                --to;
            text.remove(from, to - from);
        }
    }
    text.replace(QStringLiteral("<print>"),
        Control<QLabel>(QStringLiteral("lblPrint_(%1)").arg(state.PrintOutcomes ? 1 : 0))->text());
    if (state.PrintOutcomes)
        text.replace(QStringLiteral("<printer>"), state.PrinterName);
    text.replace(
        QStringLiteral("<service>"), mFaxCommon::EFaxServer2Str(state.SendBy, state.EFaxProvider));
    text.replace(QStringLiteral("<schedule>"),
        mFaxCommon::FaxSchedule2Str(state.Schedule, state.ScheduleTime));
    return text;
}

void frmFaxWizardPage7::OnLoad()
{
    try {
        Lang().LocalizeForm(Window());
        FaxWizardState& state = mFaxWizard::State();
        QTreeWidget* list = List();
        RecipientList::SetColumnTexts(list, Window());
        RecipientList::FitColumns(list);
        RecipientList::Fill(list, state.RecipientNames, state.RecipientNumbers);
        auto* settings = Control<QPlainTextEdit>(QStringLiteral("txtSettings"));
        // The template aligns its values with one tab after the long captions and two after
        // the short ones: a tab stop between the two lengths lines them up.
        const QFontMetrics metrics(settings->font());
        int shortest = 1 << 20;
        int longest = 0;
        for (const QString& line :
            Control<QLabel>(QStringLiteral("lblSettings_"))->text().split(u'\n')) {
            const qsizetype tab = line.indexOf(u'\t');
            if (tab <= 0)
                continue;
            const int width = metrics.horizontalAdvance(line.left(tab));
            if (line.mid(tab + 1).startsWith(u'\t'))
                longest = std::max(longest, width);
            else
                shortest = std::min(shortest, width);
        }
        if (longest > 0 && shortest > longest)
            settings->setTabStopDistance((longest + shortest) / 2.0);
        settings->setPlainText(SummaryText());
        Control<QCheckBox>(QStringLiteral("chkSave"))->setChecked(state.SaveAsProfile);
        auto* name = Control<QLineEdit>(QStringLiteral("txtProfileName"));
        if (!state.ProfileName.isEmpty()) {
            name->setText(state.ProfileName);
        } else {
            AutoProfileName = mSendingProfile::GetProfileAutoname(state.SendBy);
            name->setText(AutoProfileName);
        }

        SendingProfile fresh;
        mSendingProfile::NewSendingProfile(fresh, false);
        fresh.IsDefault = false;
        fresh.NumRuns = 0;
        fresh.LastRun = 0;
        Profile = fresh;
        if (state.UseProfile && !mSendingProfile::LoadSendingProfile(Profile, state.ProfileKey)) {
            // The profile went away meanwhile: go on as with a new profile rather than leave
            // the job of an earlier visit in place for Finish to send.
            mLogger::LogError(
                13, u"Cant load selected profile, key = " + state.ProfileKey, Source("Form_Load"));
            Profile = fresh;
            state.UseProfile = false;
            state.ProfileKey.clear();
        }
        CoverChoice scratch;
        mFaxWizard::WizardStateToProfile(state, Profile, scratch);

        Job = FaxJob {};
        Job.SendBy = Profile.SendBy;
        Job.IsEmf = IsEmfInput;
        Job.Attachments = state.Files.isEmpty() ? QStringList { QString() } : state.Files;
        Job.Quality = state.Quality;
        Job.CoverpageType = state.Cover.CoverpageType;
        Job.CoverpageFile = state.Cover.CoverpageFile;
        Job.RecipientNames = JoinRecipients(state.RecipientNames);
        Job.RecipientNumbers = JoinRecipients(state.RecipientNumbers);
        Job.RecipientCount = std::int32_t(state.RecipientNumbers.size() - 1);
        Job.Subject = state.Cover.Subject;
        Job.Note = state.Cover.Note;
        Job.DateText = QLocale().toString(
            state.Schedule == 1 ? state.ScheduleTime : QDateTime::currentDateTime(),
            QLocale::ShortFormat);
        mFaxCommon::CopyUserInfo(Job.Sender, Profile.SenderInformation);
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Form_Load"));
    }
}

void frmFaxWizardPage7::UpdateControls()
{
    const FaxWizardState& state = mFaxWizard::State();
    const bool selected = !List()->selectedItems().isEmpty();
    Control<QWidget>(QStringLiteral("btnEdit"))->setEnabled(selected);
    Control<QWidget>(QStringLiteral("btnRemove"))->setEnabled(selected);
    auto* save = Control<QCheckBox>(QStringLiteral("chkSave"));
    if (state.UseProfile)
        save->setText(Control<QCheckBox>(QStringLiteral("chkSave2"))->text());
    const bool showName = save->isChecked() || state.UseProfile;
    Control<QWidget>(QStringLiteral("lblProfileName"))->setVisible(showName);
    Control<QWidget>(QStringLiteral("txtProfileName"))->setVisible(showName);
}

void frmFaxWizardPage7::ClearRenderedFax()
{
    Job.PreviewTiff.clear();
    Job.CoverTiff.clear();
    Job.BodyTiff.clear();
    Job.SendDocument.clear();
    Job.CoverInBody = false;
}

bool frmFaxWizardPage7::Apply(bool silent, bool dontStop)
{
    try {
        FaxWizardState& state = mFaxWizard::State();
        bool failed = false;
        auto message = [&](const char* key) {
            return mSetWindowStyle::MsgBoxEx(
                Lang().Item(QLatin1StringView(key)), platform::forms::kMbOk, QString(), HWnd());
        };
        auto* nameBox = Control<QLineEdit>(QStringLiteral("txtProfileName"));
        const QString name = nameBox->text().trimmed();
        QStringList names;
        QStringList numbers;
        RecipientList::Read(List(), names, numbers);

        if (numbers.size() <= 1) {
            if (!silent)
                message("LID_WZRD_NO_RCPNTS");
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
        const std::int32_t sendBy = state.SendBy;
        if (sendBy == mFaxCommon::kSendByInterfax || sendBy == mFaxCommon::kSendByEFax) {
            for (qsizetype i = 1; i < numbers.size(); ++i) {
                bool converted = false;
                if (mFaxCommon::IsInternationalNumber(
                        mFaxCommon::Convert2InternationalNotation(numbers.at(i), converted)))
                    continue;
                if (sendBy == mFaxCommon::kSendByEFax) {
                    if (!silent)
                        message("LID_INTERNATIONAL_NUMBER_REQUIRED");
                    if (!dontStop)
                        return false;
                    failed = true;
                } else if (!silent) {
                    if (mSetWindowStyle::MsgBoxEx(
                            Lang().Item(QStringLiteral("LID_INTERNATIONAL_NUMBER_RECOMENDED")),
                            platform::forms::kMbYesNo, QString(), HWnd())
                        != platform::forms::kIdYes)
                        return false;
                } else {
                    if (!dontStop)
                        return false;
                    failed = true;
                }
                break;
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
        const bool save = Control<QCheckBox>(QStringLiteral("chkSave"))->isChecked();
        if (save) {
            if (!name.isEmpty()) {
                QList<SendingProfile> profiles;
                mSendingProfile::LoadSendingProfiles(profiles);
                for (const SendingProfile& profile : profiles) {
                    if (profile.ProfileName == name
                        && (profile.Key != state.ProfileKey || !state.UseProfile)) {
                        message("LID_WZRD_EXIST_PROFILE_NAME");
                        nameBox->setFocus();
                        if (!dontStop)
                            return false;
                        failed = true;
                        break;
                    }
                }
            } else {
                if (!silent) {
                    message("LID_WZRD_EMPTY_PROFILE_NAME");
                    nameBox->setFocus();
                }
                if (!dontStop)
                    return false;
                failed = true;
            }
        }

        state.RecipientNames = names;
        state.RecipientNumbers = numbers;
        state.SaveAsProfile = save;
        if (!(dontStop && name == AutoProfileName))
            state.ProfileName = nameBox->text();
        Profile.ProfileName = state.ProfileName;
        const QString joinedNames = JoinRecipients(names);
        const QString joinedNumbers = JoinRecipients(numbers);
        // A changed list makes the rendered images (with the cover's recipients) stale.
        if (joinedNames != Job.RecipientNames || joinedNumbers != Job.RecipientNumbers)
            ClearRenderedFax();
        Job.RecipientNames = joinedNames;
        Job.RecipientNumbers = joinedNumbers;
        Job.RecipientCount = std::int32_t(numbers.size() - 1);
        return !failed;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Apply"));
        return false;
    }
}

void frmFaxWizardPage7::ShowRecipientsLeft(const QStringList& names, const QStringList& numbers)
{
    FaxWizardPage::ShowRecipientsLeft(names, numbers);
    RecipientList::Fill(List(), names, numbers);
    // As Apply names them in the job, so that it keeps its images.
    Job.RecipientNames = JoinRecipients(names);
    Job.RecipientNumbers = JoinRecipients(numbers);
    Job.RecipientCount = std::int32_t(numbers.size() - 1);
    UpdateControls();
}

void frmFaxWizardPage7::btnNext_Click()
{
    SendAndClose("btnNext_Click", [this](bool& sent) {
        if (!Apply(false, false))
            return;
        FaxWizardState& state = mFaxWizard::State();
        if (state.SaveAsProfile) {
            if (mSendingProfile::GetSendingProfilesCount() == 0)
                Profile.IsDefault = true;
            (void)mSendingProfile::SaveSendingProfile(Profile);
            if (!state.UseProfile) {
                state.UseProfile = true;
                state.ProfileKey = Profile.Key;
                UpdateControls();
            }
        }
        sent = mFaxWizard::FaxWizard_SendFax_(this, Job, Profile, state.Cover, state.RecipientNames,
            state.RecipientNumbers, state.Files, state.ScheduleTime, state.SaveAsProfile);
        if (sent && (state.UseProfile || state.SaveAsProfile))
            mSendingProfile::UpdateProfileUsage(Profile.Key);
    });
}

void frmFaxWizardPage7::btnPreview_Click()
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
        if (mFaxWizard::Services().PrintDocuments(Job, true, HWnd()) && !Job.PreviewTiff.isEmpty())
            mCommon::TiffShellOpen(Job.PreviewTiff);
        else
            ok = false;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("btnPreview_Click"));
        ok = false;
    }
    if (!ok) {
        Job.PreviewTiff.clear();
        Job.BodyTiff.clear();
        Job.CoverTiff.clear();
    }
    preview->setEnabled(true);
    Window()->setEnabled(true);
    platform::forms::DoEvents();
}
