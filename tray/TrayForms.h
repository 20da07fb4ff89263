#pragma once

namespace platform::forms {
class FormCatalog;
}

/// Adds the tray's forms (frmExitWarning) to the catalogue.
void RegisterTrayForms(platform::forms::FormCatalog& catalog);
