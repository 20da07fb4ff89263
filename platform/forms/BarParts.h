#pragma once

#include <QIcon>
#include <QString>

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

/// Toolbar buttons and status bar panels as named controls: a button is an action named
/// "<toolbar>_<key>" ("ctlToolbar_Delete"), a panel a label named "<status bar>_<key>", so the
/// control messages click, check and read them as any other control.
namespace platform::forms {

/// Adds a button with its key; its tool tip comes later from the owner (localised).
QAction* AddToolButton(QToolBar* toolbar, const QString& key, const QIcon& icon);
/// The button of that key, nullptr when none.
QAction* ToolButton(QToolBar* toolbar, const QString& key);
/// The key of a button made by AddToolButton; "" for another action.
QString ToolButtonKey(const QAction* action);

/// Adds a panel with its key, after the others; the panels share the bar's width in the
/// proportion of their stretch.
QLabel* AddStatusPanel(QStatusBar* bar, const QString& key, int stretch = 1);
QLabel* StatusPanel(QStatusBar* bar, const QString& key);

/// The desktop theme's icon of that name; else the install folder's "Icons/<fallback>.png";
/// else a null icon.
QIcon ThemeIcon(const QString& themeName, const QString& fallback);

} // namespace platform::forms
