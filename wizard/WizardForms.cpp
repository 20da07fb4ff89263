#include "wizard/WizardForms.h"

#include "platform/forms/FormCatalog.h"
#include "wizard/frmSendnowFirstTime.h"

void RegisterWizardForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmSendnowFirstTime"),
        [] { return std::make_unique<frmSendnowFirstTime>(); });
}
