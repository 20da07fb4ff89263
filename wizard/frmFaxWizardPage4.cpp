#include "wizard/frmFaxWizardPage4.h"

#include "foundation/CLang.h"

#include <QPushButton>

frmFaxWizardPage4::frmFaxWizardPage4(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage4"), WizardPage::Page4, parent)
{
}

void frmFaxWizardPage4::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Cover Page"));
}

void frmFaxWizardPage4::OnLoad()
{
    Lang().LocalizeForm(Window());
    const FaxWizardState& state = mFaxWizard::State();
    BackButton()->setEnabled(!state.UseProfile || state.bEditProfileMode);
}

bool frmFaxWizardPage4::Apply(bool, bool)
{
    return true;
}
