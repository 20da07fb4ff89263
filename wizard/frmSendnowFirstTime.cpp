#include "wizard/frmSendnowFirstTime.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "platform/core/FileVersion.h"
#include "platform/forms/FormLook.h"
#include "platform/forms/Ui.h"
#include "sending_profiles/mSendingProfile.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kShowValue = QStringLiteral("frmSendnowFirstTime.Show");
const QString kTakenValue = QStringLiteral("frmSendnowFirstTime.Taken");

} // namespace

frmSendnowFirstTime::frmSendnowFirstTime(QObject* parent)
    : Form(QStringLiteral("frmSendnowFirstTime"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

QString frmSendnowFirstTime::VersionText()
{
    return platform::ProgramVersionText();
}

void frmSendnowFirstTime::WriteDontShow(bool dontShow)
{
    CWinReg key;
    if (key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        key.SetString(kShowValue, dontShow ? VersionText() : QString());
}

bool frmSendnowFirstTime::ReadDontShow()
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey))
        return false;
    return key.GetString(kShowValue, {}) == VersionText();
}

bool frmSendnowFirstTime::ReadChoiceTakenSaid()
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey))
        return false;
    return key.GetString(kTakenValue, {}) == VersionText();
}

void frmSendnowFirstTime::WriteChoiceTakenSaid()
{
    CWinReg key;
    if (key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        key.SetString(kTakenValue, VersionText());
}

void frmSendnowFirstTime::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("QvilOffice"));
    window->setFixedSize(TwipsRect(0, 0, 6225, 1680).size());

    auto* image = new QLabel(window);
    image->setObjectName(QStringLiteral("Image2"));
    image->setGeometry(TwipsRect(240, 300, 480, 480));
    // The icon space of a message box that asks.
    platform::forms::ShowStandardIcon(image, platform::forms::StandardIcon::Question);

    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("Label1"));
    label->setWordWrap(true);
    label->setText(QStringLiteral("Send fax now sends the fax with the sending profile \"%s\"; "
                                  "Fax Wizard opens the wizard."));
    label->setGeometry(TwipsRect(1080, 180, 4695, 615));

    auto* box = new QCheckBox(window);
    box->setObjectName(QStringLiteral("chkDontShow"));
    box->setText(QStringLiteral("Do not show this dialog next time"));
    box->setGeometry(TwipsRect(1080, 780, 4695, 255));

    auto* sendNow = new QPushButton(window);
    sendNow->setObjectName(QStringLiteral("btnSendNow"));
    sendNow->setText(QStringLiteral("Send fax now"));
    sendNow->setGeometry(TwipsRect(1800, 1140, 1215, 375));
    // The verb's own road is the choice the window opens with: a run nobody can answer takes it.
    sendNow->setDefault(true);
    QObject::connect(sendNow, &QPushButton::clicked, this, [this] { Choose(1); });

    auto* wizard = new QPushButton(window);
    wizard->setObjectName(QStringLiteral("btnWizard"));
    wizard->setText(QStringLiteral("Fax Wizard"));
    wizard->setGeometry(TwipsRect(3240, 1140, 1095, 375));
    QObject::connect(wizard, &QPushButton::clicked, this, [this] { Choose(2); });
}

void frmSendnowFirstTime::OnLoad()
{
    Lang().LocalizeForm(Window());
    SendingProfile profile;
    const QString name
        = mSendingProfile::GetDefaultSendingProfile(profile) ? profile.ProfileName : QString();
    auto* label = Control<QLabel>(QStringLiteral("Label1"));
    label->setText(label->text().replace(QStringLiteral("%s"), name));
    m_result = 0;
    Control<QCheckBox>(QStringLiteral("chkDontShow"))->setChecked(ReadDontShow());
    Control<QPushButton>(QStringLiteral("btnSendNow"))->setFocus();
}

void frmSendnowFirstTime::Choose(std::int32_t result)
{
    m_result = result;
    WriteDontShow(Control<QCheckBox>(QStringLiteral("chkDontShow"))->isChecked());
    Hide();
}
