#include "wizard/WizardForms.h"

#include "platform/forms/FormCatalog.h"
#include "wizard/frmCoverPagePreview.h"
#include "wizard/frmCoverpages.h"
#include "wizard/frmFaxWizardPage1.h"
#include "wizard/frmFaxWizardPage2.h"
#include "wizard/frmFaxWizardPage3.h"
#include "wizard/frmFaxWizardPage4.h"
#include "wizard/frmFaxWizardPage5.h"
#include "wizard/frmFaxWizardPage5b.h"
#include "wizard/frmFaxWizardPage6.h"
#include "wizard/frmFaxWizardPage7.h"
#include "wizard/frmFaxWizardRecip.h"
#include "wizard/frmMoreInterfax.h"
#include "wizard/frmMorePhone.h"
#include "wizard/frmMoreTPC.h"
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
    catalog.Add(
        QStringLiteral("frmFaxWizardPage1"), [] { return std::make_unique<frmFaxWizardPage1>(); });
    catalog.Add(
        QStringLiteral("frmFaxWizardPage2"), [] { return std::make_unique<frmFaxWizardPage2>(); });
    catalog.Add(
        QStringLiteral("frmFaxWizardPage3"), [] { return std::make_unique<frmFaxWizardPage3>(); });
    catalog.Add(
        QStringLiteral("frmFaxWizardPage4"), [] { return std::make_unique<frmFaxWizardPage4>(); });
    catalog.Add(
        QStringLiteral("frmFaxWizardPage5"), [] { return std::make_unique<frmFaxWizardPage5>(); });
    catalog.Add(
        QStringLiteral("frmFaxWizardPage6"), [] { return std::make_unique<frmFaxWizardPage6>(); });
    catalog.Add(
        QStringLiteral("frmFaxWizardPage7"), [] { return std::make_unique<frmFaxWizardPage7>(); });
    catalog.Add(QStringLiteral("frmFaxWizardPage5b"),
        [] { return std::make_unique<frmFaxWizardPage5b>(); });
    catalog.Add(
        QStringLiteral("frmFaxWizardRecip"), [] { return std::make_unique<frmFaxWizardRecip>(); });
    catalog.Add(QStringLiteral("frmMorePhone"), [] { return std::make_unique<frmMorePhone>(); });
    catalog.Add(QStringLiteral("frmMoreTPC"), [] { return std::make_unique<frmMoreTPC>(); });
    catalog.Add(
        QStringLiteral("frmMoreInterfax"), [] { return std::make_unique<frmMoreInterfax>(); });
}
