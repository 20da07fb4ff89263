#pragma once

#include <QString>

class frmInvisible;

/// The tray program's start and end.
namespace mMain {

/// The start: single instance, language, the receive side, the hidden window, the command
/// line's switches and the first-run flags. False when the program has nothing to run for (a
/// second instance, which has told the first one to show its icon).
bool Main(const QString& commandLine);
/// The ordered end; run once when the program's loop has ended.
void End();
/// The hidden window while the program runs; nullptr before Main and after End.
frmInvisible* InvisibleForm();

/// The tray program's folder.
QString GetInstallDir();
/// The product version of the machine settings, "1.00.0000" when missing or empty.
QString GetProductVersion();

/// Installs the receive side (print watcher, receive handlers, forwarding, periodic import)
/// in this process; each step that fails is logged and the others run.
void InstallReceiveSide();
/// Unloads what InstallReceiveSide loaded.
void RemoveReceiveSide();

} // namespace mMain
