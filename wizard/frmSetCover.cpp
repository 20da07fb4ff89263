#include "wizard/frmSetCover.h"

#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "wizard/CCoverPageSelector.h"
#include "wizard/PageControls.h"
#include "wizard/mSendingProfile_Sender.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using platform::forms::TwipsRect;

namespace {

const QString kSetCoverBlanks = QStringLiteral(" \t\r\n");

} // namespace

frmSetCover::frmSetCover(QObject* parent)
    : Form(QStringLiteral("frmSetCover"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmSetCover::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Set Cover Page"));
    window->setFixedSize(TwipsRect(0, 0, 7845, 5820).size());

    auto* header = new QLabel(window);
    header->setObjectName(QStringLiteral("picClient"));
    header->setAutoFillBackground(true);
    header->setStyleSheet(QStringLiteral("background: white"));
    header->setGeometry(TwipsRect(0, 0, 7845, 900));
    auto* title = new QLabel(QStringLiteral("Preparing the Cover Page."), window);
    title->setObjectName(QStringLiteral("Label1"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setGeometry(TwipsRect(240, 105, 7400, 255));
    auto* intro = new QLabel(QStringLiteral("Select a coverpage template, and type a subject line "
                                            "and note if required by the template. This "
                                            "information is automatically added to the cover "
                                            "page."),
        window);
    intro->setObjectName(QStringLiteral("Label5"));
    intro->setWordWrap(true);
    intro->setGeometry(TwipsRect(480, 360, 7200, 480));

    auto* use = new QCheckBox(QStringLiteral("Use cover page"), window);
    use->setObjectName(QStringLiteral("chkCoverPage"));
    use->setGeometry(TwipsRect(240, 1020, 3000, 285));
    auto* combo = new QComboBox(window);
    combo->setObjectName(QStringLiteral("cboCoverPage"));
    combo->setGeometry(TwipsRect(240, 1350, 5160, 330));
    auto* sender = new QPushButton(QStringLiteral("Sender's information..."), window);
    sender->setObjectName(QStringLiteral("btnSI"));
    sender->setGeometry(TwipsRect(240, 1800, 2520, 375));
    auto* manage = new QPushButton(QStringLiteral("Manage cover pages..."), window);
    manage->setObjectName(QStringLiteral("btnManageCP"));
    manage->setGeometry(TwipsRect(2880, 1800, 2520, 375));

    auto* subjectLabel = new QLabel(QStringLiteral("Subject  line:"), window);
    subjectLabel->setObjectName(QStringLiteral("Label2"));
    subjectLabel->setFont(bold);
    subjectLabel->setGeometry(TwipsRect(240, 2340, 3000, 255));
    auto* subject = new QLineEdit(window);
    subject->setObjectName(QStringLiteral("txtFaxSubject"));
    subject->setGeometry(TwipsRect(240, 2610, 5160, 330));
    auto* noteLabel = new QLabel(QStringLiteral("Note:"), window);
    noteLabel->setObjectName(QStringLiteral("Label3"));
    noteLabel->setFont(bold);
    noteLabel->setGeometry(TwipsRect(240, 3120, 3000, 255));
    auto* note = new QPlainTextEdit(window);
    note->setObjectName(QStringLiteral("txtComments"));
    note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    note->setGeometry(TwipsRect(240, 3390, 7365, 1320));

    auto* preview = new QLabel(window);
    preview->setObjectName(QStringLiteral("picPreview"));
    preview->setFrameShape(QFrame::Box);
    preview->setAlignment(Qt::AlignCenter);
    preview->setGeometry(TwipsRect(5640, 1020, 1935, 2055));

    auto* remember
        = new QCheckBox(QStringLiteral("Remember cover page, subject and note."), window);
    remember->setObjectName(QStringLiteral("chkRememberCoverpageData"));
    remember->setGeometry(TwipsRect(240, 4830, 5000, 285));

    auto* help = new QPushButton(QStringLiteral("Help"), window);
    help->setObjectName(QStringLiteral("btnHelp"));
    help->setGeometry(TwipsRect(240, 5280, 1215, 375));
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setGeometry(TwipsRect(5040, 5280, 1215, 375));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(TwipsRect(6390, 5280, 1215, 375));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));

    m_selector = new CCoverPageSelector({ use, combo, preview, subject, note }, Name(), window);
    QObject::connect(
        manage, &QPushButton::clicked, m_selector, &CCoverPageSelector::ManageCoverPages);
    QObject::connect(use, &QCheckBox::clicked, this, [this] { UserTicked(); });
    QObject::connect(sender, &QPushButton::clicked, this, [this] { EditSender(); });
    QObject::connect(help, &QPushButton::clicked, this, [] {
        (void)CLibKorvaneWrapper::Instance().ShowContextHelp(
            QStringLiteral("Specify_a_cover_page.htm"));
    });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmSetCover::LoadSettings()
{
    if (!mSendingProfile::GetDefaultSendingProfile(Profile)) {
        Profile = SendingProfile {};
        mFaxCommon::LoadDefaultUserInfo(Profile.SenderInformation);
    }
    m_loadedSender = Profile.SenderInformation;
    mSendingProfile::LoadCoverpageData(Cover, Profile.DefCoverpageType, Profile.DefCoverpageFile);
}

void frmSetCover::OnLoad()
{
    Lang().LocalizeForm(Window());
    LoadSettings();
    Control<QCheckBox>(QStringLiteral("chkCoverPage"))->setChecked(Cover.CoverpageType != 0);
    m_selector->cboCoverpage_fill();
    m_selector->cboCoverpage_SetSel(Cover.CoverpageType, Cover.CoverpageFile);
    Control<QLineEdit>(QStringLiteral("txtFaxSubject"))->setText(Cover.Subject);
    Control<QPlainTextEdit>(QStringLiteral("txtComments"))->setPlainText(Cover.Note);
    Control<QCheckBox>(QStringLiteral("chkRememberCoverpageData"))
        ->setChecked(!Cover.ResetAfterSend);
    m_selector->StartWatching();
    m_selector->UpdateControls();
}

void frmSetCover::UserTicked()
{
    // A tick by the user with nothing chosen takes the default profile's cover page.
    m_selector->SelectOnTick(Profile.DefCoverpageType, Profile.DefCoverpageFile);
}

void frmSetCover::EditSender()
{
    mSendingProfile::EditSenderInformation(Profile.SenderInformation, HWnd());
}

bool frmSetCover::Apply()
{
    auto* subjectBox = Control<QLineEdit>(QStringLiteral("txtFaxSubject"));
    auto* noteBox = Control<QPlainTextEdit>(QStringLiteral("txtComments"));
    const QString subject = mMisc::TrimEx(subjectBox->text(), kSetCoverBlanks);
    const QString note = mMisc::TrimEx(noteBox->toPlainText(), kSetCoverBlanks);
    subjectBox->setText(subject);
    noteBox->setPlainText(note);
    std::int32_t type = 0;
    QString path;
    m_selector->cboCoverpage_GetSel(type, path);
    const bool use = Control<QCheckBox>(QStringLiteral("chkCoverPage"))->isChecked();
    if (use) {
        if (type == 0) {
            PageMessage(Control<QComboBox>(QStringLiteral("cboCoverPage"))->count() == 0
                    ? "LID_CREATE_AND_SELECT_CP"
                    : "LID_SELECT_CP");
            return false;
        }
        if (subject.isEmpty() && note.isEmpty()) {
            PageMessage("LID_ENTER_CP_SUBJECT_OR_NOTE");
            return false;
        }
    }
    Cover.ResetAfterSend
        = !Control<QCheckBox>(QStringLiteral("chkRememberCoverpageData"))->isChecked();
    Cover.CoverpageType = use ? type : 0;
    Cover.CoverpageFile = path;
    Cover.Subject = subject;
    Cover.Note = note;
    return true;
}

void frmSetCover::SaveSettings()
{
    // Only the sender values this dialog shows are written, and only when they were changed
    // here: the profile read at load would overwrite what others stored since.
    if (Profile.SenderInformation != m_loadedSender) {
        if (!Profile.Key.isEmpty())
            mFaxCommon::SaveUserInfo(Profile.SenderInformation,
                u"Software\\Korvane\\QvilOffice\\SendingProfiles\\" + Profile.Key
                    + u"\\SenderInformation");
        else
            mFaxCommon::SaveDefaultUserInfo(Profile.SenderInformation);
    }
    mSendingProfile::SaveCoverpageData(Cover);
}

void frmSetCover::Ok()
{
    if (!Apply())
        return;
    SaveSettings();
    Unload();
}

void frmSetCover::OnUnload()
{
    m_selector = nullptr;
}
