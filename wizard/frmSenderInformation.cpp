#include "wizard/frmSenderInformation.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "platform/forms/Ui.h"
#include "wizard/mSendingProfile_Sender.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <array>

using platform::forms::TwipsRect;

namespace {

struct Field {
    const char* box;
    const char* label;
    const char* caption;
    QString UserInfo::*member;
};

// The four shown fields, then the seven that pass through the dialog unchanged.
const std::array<Field, 11> kFields { {
    { "txtFullName", "lblName", "Your full name:", &UserInfo::FullName },
    { "txtFaxNumber", "lblFax", "Fax number:", &UserInfo::FaxNumber },
    { "txtCompany", "lblCompany", "Company:", &UserInfo::Company },
    { "txtWorkPhone", "lblWork", "Work phone:", &UserInfo::OfficePhone },
    { "txtEmail", "lblEmail", "E-mail Address:", &UserInfo::MailBox },
    { "txtTitle", "lblTitle", "Title:", &UserInfo::Title },
    { "txtOffice", "lblOffice", "Office location:", &UserInfo::Office },
    { "txtHomePhone", "lblHomePhone", "Home phone:", &UserInfo::HomePhone },
    { "txtDepartment", "lblDepartment", "Department:", &UserInfo::Department },
    { "txtAddress", "lblAddress", "Address:", &UserInfo::Address },
    { "txtBillingCode", "lblBilling", "Billing Code:", &UserInfo::BillingCode },
} };

bool IsBlank(const UserInfo& info)
{
    return info.FullName.trimmed().isEmpty() && info.FaxNumber.trimmed().isEmpty()
        && info.Company.trimmed().isEmpty() && info.OfficePhone.trimmed().isEmpty();
}

} // namespace

frmSenderInformation::frmSenderInformation(QObject* parent)
    : Form(QStringLiteral("frmSenderInformation"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmSenderInformation::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Sender Information"));
    window->setFixedSize(TwipsRect(0, 0, 5145, 3390).size());

    auto* caption = new QLabel(
        QStringLiteral("This sender information will be included  on your cover page."), window);
    caption->setObjectName(QStringLiteral("lblCaption"));
    caption->setWordWrap(true);
    caption->setGeometry(TwipsRect(120, 120, 4800, 375));
    for (int i = 0; i < 2; ++i) {
        auto* line = new QFrame(window);
        line->setObjectName(QStringLiteral("Line1_%1").arg(i));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(TwipsRect(120, i == 0 ? 570 : 2610, 4800, 60));
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field& f = kFields[i];
        const bool shown = i < 4;
        auto* label = new QLabel(QString::fromLatin1(f.caption), window);
        label->setObjectName(QString::fromLatin1(f.label));
        QWidget* box = nullptr;
        if (QLatin1StringView(f.box) == QLatin1StringView("txtAddress")) {
            auto* address = new QPlainTextEdit(window);
            address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            box = address;
        } else {
            box = new QLineEdit(window);
        }
        box->setObjectName(QString::fromLatin1(f.box));
        const int top = shown ? 840 + 420 * int(i) : 840 + 420 * int(i - 4);
        // The hidden fields sit beyond the right edge, out of sight.
        const int left = shown ? 0 : 6000;
        label->setGeometry(TwipsRect(left + 120, top + 45, 1180, 255));
        box->setGeometry(TwipsRect(left + 1320, top, 3615, 360));
        label->setVisible(shown);
        box->setVisible(shown);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setGeometry(TwipsRect(1080, 2820, 1215, 390));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setGeometry(TwipsRect(2400, 2820, 1215, 390));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
    auto* setDefault = new QPushButton(QStringLiteral("Set as Default"), window);
    setDefault->setObjectName(QStringLiteral("btnSetAsDefault"));
    setDefault->setGeometry(TwipsRect(3720, 2820, 1215, 390));
    QObject::connect(setDefault, &QPushButton::clicked, this, [this] { SetAsDefault(); });
}

void frmSenderInformation::OnLoad()
{
    Lang().LocalizeForm(Window());
    mSendingProfile::SenderDialogState& state = mSendingProfile::SenderDialog();
    if (state.SaveToRegistry) {
        if (state.RegistryPath.isEmpty()) {
            state.Sender = {};
            mFaxCommon::LoadDefaultUserInfo(state.Sender);
            Control<QPushButton>(QStringLiteral("btnSetAsDefault"))->setEnabled(false);
        } else {
            state.Sender = {};
            if (!mFaxCommon::LoadUserInfo(state.Sender, state.RegistryPath))
                mFaxCommon::LoadDefaultUserInfo(state.Sender);
        }
    }
    for (const Field& f : kFields) {
        QObject* box = Control(QString::fromLatin1(f.box));
        if (auto* line = qobject_cast<QLineEdit*>(box))
            line->setText(state.Sender.*f.member);
        else if (auto* text = qobject_cast<QPlainTextEdit*>(box))
            text->setPlainText(state.Sender.*f.member);
    }
}

UserInfo frmSenderInformation::FromBoxes()
{
    UserInfo info = mSendingProfile::SenderDialog().Sender;
    for (const Field& f : kFields) {
        QObject* box = Control(QString::fromLatin1(f.box));
        if (auto* line = qobject_cast<QLineEdit*>(box))
            info.*f.member = line->text();
        else if (auto* text = qobject_cast<QPlainTextEdit*>(box))
            info.*f.member = text->toPlainText();
    }
    return info;
}

void frmSenderInformation::Ok()
{
    mSendingProfile::SenderDialogState& state = mSendingProfile::SenderDialog();
    if (Control<QPushButton>(QStringLiteral("btnOk"))->text().contains(u'&'))
        mLogger::LogError(0, QStringLiteral("frmSenderInformation.btnOK.Caption has '&' symbols"),
            QStringLiteral("frmSenderInformation::btnOK_Click"));
    state.Sender = FromBoxes();
    UserInfo current;
    mFaxCommon::LoadDefaultUserInfo(current);
    if (IsBlank(current))
        mFaxCommon::SaveDefaultUserInfo(state.Sender);
    if (state.SaveToRegistry) {
        if (state.RegistryPath.isEmpty())
            mFaxCommon::SaveDefaultUserInfo(state.Sender);
        else
            mFaxCommon::SaveUserInfo(state.Sender, state.RegistryPath);
    }
    state.OK = true;
    Unload();
}

void frmSenderInformation::SetAsDefault()
{
    mFaxCommon::SaveDefaultUserInfo(FromBoxes());
}

void frmSenderInformation::Cancel()
{
    Unload();
}
