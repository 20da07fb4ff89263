#pragma once

#include "platform/core/Types.h"

#include <QPoint>

class QMenu;

namespace platform::forms {

/// The window class of an open popup menu in the window table, the system's menu class.
constexpr char kMenuWindowClass[] = "#32768";

/// Shows the menu at the point (screen pixels) and returns the command chosen: the chosen
/// entry's data as a number, 0 when the menu was dismissed. While open, the menu is a window
/// of the table (kMenuWindowClass, owned by owner) whose controls are its entries, those of
/// its submenus included, each named by its objectName or else by its command number:
/// listing them, reading their texts and a checkable one's check, clicking one (choosing it, a
/// greyed one refused) and closing the window (dismissing the menu) work as the control
/// messages do on forms.
int TrackPopupMenu(QMenu& menu, const QPoint& at, Hwnd owner);

} // namespace platform::forms
