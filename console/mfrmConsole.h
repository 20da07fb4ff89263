#pragma once

namespace platform::forms {
class FormCatalog;
}

/// The console's entry: how the tray program reaches the console window.
namespace mfrmConsole {

/// Shows the console, loading it first; a minimised console is restored.
void ShowConsole();
/// Installs the console as the tray's console steps (mForms::SetConsoleHooks): the tray
/// program calls it at start-up.
void InstallConsoleHooks();
/// Removes the temporary copies of earlier runs that no process holds any longer, as the
/// console's load does, without loading it; the rest stays listed for a later clean-up. The
/// tray program calls it at its start, so a copy goes at the next start at the latest.
void CleanupTempFiles();

} // namespace mfrmConsole

/// Adds the console's forms to the catalogue.
void RegisterConsoleForms(platform::forms::FormCatalog& catalog);
