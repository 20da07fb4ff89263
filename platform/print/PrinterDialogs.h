#pragma once

#include "platform/core/Types.h"
#include "platform/print/DevMode.h"

#include <QString>
#include <cstdint>

/// The printer's own dialogs over its device mode: paper, orientation, resolution and copies.
/// The dialog is the form "frmPrinterSettings" (an entry of the window table, so a driver sets
/// its controls and presses OK or Cancel as a person would), modal to the owner. For a printer
/// of the machine (a CUPS destination) it offers that printer's own papers, resolutions,
/// copies and two-sided printing ("cboSides") as CUPS has them; when CUPS cannot be asked or
/// refuses the change, a message box says so and the dialog counts as cancelled.
namespace platform::print {

/// The printer's document defaults dialog, filled from in. On OK *out gets the edited mode
/// and the result is 1; Cancel or closing the dialog leaves *out as it was and gives 0. Opens
/// no printer itself: the handle only names which printer the dialog is for (0 for none). A
/// CUPS printer's dialog starts from the mode's values where the printer offers them, else
/// from its CUPS defaults; it writes nothing to CUPS.
int AdvancedDocumentProperties(Hwnd owner, std::uint32_t printerHandle, const QString& deviceName,
    DevMode* out, const DevMode& in);

/// The printer's properties dialog: the same settings, filled from the printer's default
/// device mode and stored back as that default on OK. False on Cancel, without showing
/// anything for a handle that cannot be read, and when the spooler refuses to store (a handle
/// without administer access): the default then stays as it was. A CUPS printer's dialog
/// shows its CUPS defaults and makes the chosen ones its defaults in CUPS as well.
bool PrinterProperties(Hwnd owner, std::uint32_t printerHandle);

} // namespace platform::print
