#pragma once

class frmAutoimport;

/// One call installs the whole receive side in the calling process (the tray): the print
/// watcher, the phone transport's receive handlers, the forwarding of filed faxes and the
/// periodic import.
namespace mReceiveSetup {

/// Runs every step even when one fails; each failure is one error line under
/// "Init.InitFaxHandlers". A second call keeps the loaded import window.
void InitFaxHandlers();
/// Unloads and loads the engine window's handlers again, whatever the phone transport.
void ReloadFrmTelvox();
/// Unloads the windows InitFaxHandlers loaded.
void Dispose();
/// The periodic import's window while it is loaded (tests).
frmAutoimport* AutoimportWindow();

} // namespace mReceiveSetup
