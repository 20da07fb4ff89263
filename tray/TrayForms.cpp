#include "tray/TrayForms.h"

#include "platform/forms/FormCatalog.h"
#include "tray/frmExitWarning.h"
#include "tray/frmTelvoxStatus.h"
#include "tray/frmTelvoxStatusStop.h"

void RegisterTrayForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(
        QStringLiteral("frmExitWarning"), [] { return std::make_unique<frmExitWarning>(); });
    catalog.Add(
        QStringLiteral("frmTelvoxStatus"), [] { return std::make_unique<frmTelvoxStatus>(); });
    catalog.Add(QStringLiteral("frmTelvoxStatusStop"),
        [] { return std::make_unique<frmTelvoxStatusStop>(); });
}
