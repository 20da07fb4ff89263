#include "rendering/RenderingForms.h"

#include "platform/forms/FormCatalog.h"
#include "rendering/frmPrintProgress.h"
#include "rendering/frmWebPrint.h"

void RegisterRenderingForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(
        QStringLiteral("frmPrintProgress"), [] { return std::make_unique<frmPrintProgress>(); });
    catalog.Add(QStringLiteral("frmWebPrint"), [] { return std::make_unique<frmWebPrint>(); });
}
