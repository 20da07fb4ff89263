#pragma once

namespace platform::forms {
class FormCatalog;
}

/// Adds the foundation's forms (frmStatus) to the catalogue.
void RegisterFoundationForms(platform::forms::FormCatalog& catalog);
