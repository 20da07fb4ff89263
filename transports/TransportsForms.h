#pragma once

namespace platform::forms {
class FormCatalog;
}

/// Adds the transports' forms (frmTelvox) to the catalogue.
void RegisterTransportsForms(platform::forms::FormCatalog& catalog);
