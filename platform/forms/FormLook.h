#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>

class QLabel;
class QWidget;

/// How the suite's windows look, decided once for every form: their font, their icon and the
/// standard icons of their message-box style icon spaces.
///
/// The layouts are given in twips for the platform's 8-point dialog font, whose average
/// character cell is 6 x 13 pixels at 96 dpi. The dialog font here is the largest size of a
/// metric-compatible sans-serif (Liberation Sans; another sans-serif where it is missing)
/// whose measured cell fits in that cell at the layouts' DPI (LayoutDpi), so every text the
/// layouts were drawn to hold fits them, at any DPI.
namespace platform::forms {

/// The dialog font; measured once per layout DPI.
QFont DialogFont();

/// The standard icons of message boxes.
enum class StandardIcon { Information, Warning, Critical, Question };

/// The standard icon at a message box's icon size (32 pixels at 96 dpi).
QPixmap StandardIconPixmap(StandardIcon icon);

/// Shows the standard icon centred in a picture control (the icon space of a dialog).
void ShowStandardIcon(QLabel* picture, StandardIcon icon);

/// Has every framed scroll area below the window (lists, text boxes) draw its frame once more
/// over its contents. At a fractional scale (1.5 device pixels a pixel at 144 dpi) the
/// contents of an area of even size round outwards over its frame's right and bottom lines.
/// Safe to call again: an area keeps one overlay.
void KeepScrollFramesVisible(QWidget* window);

/// The suite's program icon, which every form window carries.
QIcon ProgramIcon();

/// Has the application's end release an empty font list. Qt's end otherwise loads the
/// machine's font configuration, when the program never used a font, only to release it
/// (tens of milliseconds at the end of every run). Call once the application exists.
void ReleaseNoFontsAtEnd();

} // namespace platform::forms
