#pragma once

#include <QMargins>
#include <QSize>

class QScreen;
class QWidget;

/// Every top-level window of a program opens whole on the screen it opens on, wherever its place
/// came from: its first size, a place saved at another dpi or on a screen that is gone or
/// smaller. The window layer fits each window as the program shows it, so no window has to.
namespace platform::forms {

/// The screen a top-level window opens on: the one under the middle of its place, else the one
/// its place overlaps most, else its own. nullptr only where the program has no screen.
QScreen* ScreenOfPlace(QWidget* window);

/// The frame the window manager puts around the window (none for a frameless one): as the
/// platform knows it, else as another shown window of the program has it, else a title bar as
/// the style draws it (a frame is not known before a window's first show).
QMargins FrameMarginsOf(QWidget* window);

/// The largest inside the window may have on its screen's free area, its frame left room for;
/// an empty size without a screen.
QSize RoomOnScreen(QWidget* window);

/// Fits the top-level window to the screen it opens on: one that can be resized and is larger
/// than the free area is made smaller (its minimum size too, where that is larger), then its
/// frame is moved into the free area, the top-left corner first, so a window larger than the
/// screen keeps its title bar on it. A maximised, full-screen or minimised window is left to
/// the window manager, a window that is no top-level window is left alone. SizeOnly makes it
/// smaller where needed and leaves its place to its own show (a dialog that centres itself).
enum class Placing { SizeAndPlace, SizeOnly };
void FitToScreen(QWidget* window, Placing placing = Placing::SizeAndPlace);

/// From now on each top-level window of the program (a window, dialog or tool window; not a
/// menu or a tool tip) is fitted with FitToScreen whenever the program shows it. Only the first
/// call does anything; the window layer makes it as it gives a window its first handle. A dialog
/// that its program has not placed is only made smaller: its show puts it over its owner.
void KeepWindowsOnScreen();

} // namespace platform::forms
