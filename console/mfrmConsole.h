#pragma once

#include <QByteArray>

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
/// The step of a delete at which a test stops the program: QVIL_TEST_PAUSE_AT, honoured only in
/// a build with the tests' seams (QVIL_TEST_SEAMS) and beside the tests' own switch
/// QVIL_TEST_SEAMS=1, so that a user's environment never stops the tray. Empty when none.
QByteArray TestPauseStep();

} // namespace mfrmConsole

/// Adds the console's forms to the catalogue.
void RegisterConsoleForms(platform::forms::FormCatalog& catalog);
