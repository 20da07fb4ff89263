#pragma once

namespace platform::forms {
class FormCatalog;
}

/// Adds the rendering pipeline's forms (frmPrintProgress, frmWebPrint) to the catalogue.
void RegisterRenderingForms(platform::forms::FormCatalog& catalog);
