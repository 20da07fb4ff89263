#pragma once

namespace platform::forms {
class FormCatalog;
}

/// Adds the forwarding rule windows (the rules window, the wizard's steps, the sender and
/// recipient dialogs) to the catalogue.
void RegisterFwdRuleForms(platform::forms::FormCatalog& catalog);
