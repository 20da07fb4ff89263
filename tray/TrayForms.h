#pragma once

namespace platform::forms {
class FormCatalog;
}

/// Adds the tray's forms (frmExitWarning, the fax monitor and its stop dialog) to the catalogue.
void RegisterTrayForms(platform::forms::FormCatalog& catalog);
