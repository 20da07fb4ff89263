#include "wizard/frmFaxWizardPage5b.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"

#include <QPushButton>

frmFaxWizardPage5b::frmFaxWizardPage5b(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage5b"), WizardPage::Page5b, parent)
{
}

void frmFaxWizardPage5b::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Send a Fax..."));
    NextButton()->hide();
    auto* finish = new QPushButton(QStringLiteral("Send a Fax"), window);
    finish->setObjectName(QStringLiteral("btnFinish"));
    finish->setGeometry(platform::forms::TwipsRect(4935, 5280, 1215, 375));
}

void frmFaxWizardPage5b::OnLoad()
{
    Lang().LocalizeForm(Window());
}

bool frmFaxWizardPage5b::Apply(bool, bool)
{
    return true;
}
