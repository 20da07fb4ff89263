#include "tray/frmExitWarning.h"

#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "platform/forms/Ui.h"
#include "tray/mMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

namespace {

QString Stored()
{
    return mAppSettings::GetSetting(
        QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"), QStringLiteral("ExitWarning"));
}

} // namespace

frmExitWarning::frmExitWarning(QObject* parent)
    : Form(QStringLiteral("frmExitWarning"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreScreen);
}

bool frmExitWarning::DontShow()
{
    return Stored() == mMain::GetProductVersion();
}

void frmExitWarning::SetDontShow(bool dontShow)
{
    mAppSettings::SaveSetting(QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"),
        QStringLiteral("ExitWarning"), dontShow ? mMain::GetProductVersion() : QString());
}

void frmExitWarning::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("QvilOffice"));
    window->setFixedSize(TwipsRect(0, 0, 5985, 1800).size());

    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("Label1"));
    label->setWordWrap(true);
    label->setText(QStringLiteral("After you exit  QvilOffice fax saving to Outlook and disk "
                                  "folder and autoprinting via QvilOffice will be no longer "
                                  "available."));
    label->setGeometry(TwipsRect(240, 180, 5505, 735));

    auto* box = new QCheckBox(window);
    box->setObjectName(QStringLiteral("chkDontShow"));
    box->setText(QStringLiteral("Do not show this dialog next time"));
    box->setGeometry(TwipsRect(240, 960, 5505, 255));
    QObject::connect(box, &QCheckBox::toggled, this, [](bool on) { SetDontShow(on); });

    auto* exit = new QPushButton(window);
    exit->setObjectName(QStringLiteral("btnExit"));
    exit->setText(QStringLiteral("Exit"));
    exit->setGeometry(TwipsRect(1800, 1320, 1215, 375));
    exit->setDefault(true);
    QObject::connect(exit, &QPushButton::clicked, this, [this] { Hide(); });

    auto* cancel = new QPushButton(window);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setGeometry(TwipsRect(3240, 1320, 1215, 375));
    cancel->setShortcut(Qt::Key_Escape);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] {
        m_bCancel = true;
        Hide();
    });
}

void frmExitWarning::OnLoad()
{
    Lang().LocalizeForm(Window());
    m_bCancel = false;
    auto* box = Control<QCheckBox>(QStringLiteral("chkDontShow"));
    const QSignalBlocker quiet(box);
    box->setChecked(DontShow());
}
