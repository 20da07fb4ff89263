#pragma once

namespace platform::forms {
class FormCatalog;
}

/// Adds the wizard's forms (frmSendnowFirstTime) to the catalogue.
void RegisterWizardForms(platform::forms::FormCatalog& catalog);
