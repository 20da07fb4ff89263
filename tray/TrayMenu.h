#pragma once

#include <QString>
#include <memory>

class QMenu;
class frmInvisible;

/// The tray icon's popup menu: its entries by command id, built afresh at each opening.
namespace TrayMenu {

enum Command : int {
    kNewFax = 100,
    kFaxDesktop = 101,
    kFwdRules = 102,
    kSenderInfo = 103,
    kCoverPage = 104,
    kFaxConsole = 105,
    kFaxMonitor = 106,
    kConfigFax = 107,
    kStartWithSession = 108,
    kHelp = 109,
    kAbout = 112,
    kHideIcon = 113,
    kExit = 114,
};

/// The entry's caption from the language file; "" for an unknown id.
QString GetCaption(int command);

/// The picture file of the entry's icon in the install folder; "" for an entry without one, and
/// for an unknown id (logged).
QString GetIconFile(int command);

/// The menu for the tray's current state: each entry's data is its command id, 106 only with
/// the modem engine, 108 checked while the program starts with the session, and the default
/// entry 101 without an animation, else 105.
std::unique_ptr<QMenu> Build(const frmInvisible& tray);

/// Runs a chosen command (0: the menu was dismissed).
void Run(frmInvisible& tray, int command);

/// The window class of the open menu in the window table, the system's popup menu class.
inline const QString kMenuWindowClass = QStringLiteral("#32768");

/// Opens the menu at the mouse (platform::forms::TrackPopupMenu, its entries named by their
/// command ids, "113") and runs the choice once the click that opened it has been handled.
void Show(frmInvisible& tray);

} // namespace TrayMenu
