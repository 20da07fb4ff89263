#include "wizard/frmFaxWizardPage6.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "platform/forms/Ui.h"

#include <QPushButton>

frmFaxWizardPage6::frmFaxWizardPage6(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage6"), WizardPage::Page6, parent)
{
}

void frmFaxWizardPage6::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Schedule, Select Fax Quality"));
    auto* finish = new QPushButton(QStringLiteral("Finish"), window);
    finish->setObjectName(QStringLiteral("btnFinish"));
    finish->setGeometry(platform::forms::TwipsRect(2505, 5280, 1215, 375));
    QObject::connect(finish, &QPushButton::clicked, this, [this] { btnFinish_Click(); });
}

void frmFaxWizardPage6::btnFinish_Click()
{
    if (!mFaxWizard::State().bEditProfileMode) {
        mLogger::LogError(13, QStringLiteral("Type mismatch"), Source("btnFinish_Click"));
        return;
    }
    if (!Apply(false, false))
        return;
    // Ends the modal chain; the profile editor then finds the edit finished.
    mFaxWizard::State().SaveAsProfile = true;
    Unload();
}

void frmFaxWizardPage6::OnLoad()
{
    Lang().LocalizeForm(Window());
    const bool edit = mFaxWizard::State().bEditProfileMode;
    Control<QPushButton>(QStringLiteral("btnFinish"))->setVisible(edit);
    NextButton()->setVisible(!edit);
}

bool frmFaxWizardPage6::Apply(bool, bool)
{
    return true;
}
