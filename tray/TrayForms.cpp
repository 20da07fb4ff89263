#include "tray/TrayForms.h"

#include "platform/forms/FormCatalog.h"
#include "tray/frmExitWarning.h"

void RegisterTrayForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(
        QStringLiteral("frmExitWarning"), [] { return std::make_unique<frmExitWarning>(); });
}
