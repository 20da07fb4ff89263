#include "foundation/FoundationForms.h"

#include "foundation/frmStatus.h"
#include "platform/forms/FormCatalog.h"

void RegisterFoundationForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmStatus"), [] { return std::make_unique<frmStatus>(); });
}
