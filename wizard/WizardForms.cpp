#include "wizard/WizardForms.h"

#include "platform/forms/FormCatalog.h"
#include "wizard/frmCoverPagePreview.h"
#include "wizard/frmCoverpages.h"
#include "wizard/frmSenderInformation.h"
#include "wizard/frmSendnowFirstTime.h"
#include "wizard/frmSetCover.h"

void RegisterWizardForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmSendnowFirstTime"),
        [] { return std::make_unique<frmSendnowFirstTime>(); });
    catalog.Add(QStringLiteral("frmCoverpages"), [] { return std::make_unique<frmCoverpages>(); });
    catalog.Add(QStringLiteral("frmCoverPagePreview"),
        [] { return std::make_unique<frmCoverPagePreview>(); });
    catalog.Add(QStringLiteral("frmSenderInformation"),
        [] { return std::make_unique<frmSenderInformation>(); });
    catalog.Add(QStringLiteral("frmSetCover"), [] { return std::make_unique<frmSetCover>(); });
}
