#include "wizard/frmFaxWizardPage7.h"

#include "foundation/CLang.h"

#include <QPushButton>

frmFaxWizardPage7::frmFaxWizardPage7(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage7"), WizardPage::Page7, parent)
{
}

void frmFaxWizardPage7::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Finish"));
    NextButton()->setText(QStringLiteral("Finish"));
}

void frmFaxWizardPage7::OnLoad()
{
    Lang().LocalizeForm(Window());
}

bool frmFaxWizardPage7::Apply(bool, bool)
{
    return true;
}
