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

} // namespace mfrmConsole

/// Adds the console's forms to the catalogue.
void RegisterConsoleForms(platform::forms::FormCatalog& catalog);
