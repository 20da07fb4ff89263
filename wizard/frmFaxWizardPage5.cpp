#include "wizard/frmFaxWizardPage5.h"

#include "foundation/CLang.h"

frmFaxWizardPage5::frmFaxWizardPage5(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage5"), WizardPage::Page5, parent)
{
}

void frmFaxWizardPage5::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Priority, Printing Settings"));
}

void frmFaxWizardPage5::OnLoad()
{
    Lang().LocalizeForm(Window());
}

bool frmFaxWizardPage5::Apply(bool, bool)
{
    return true;
}
