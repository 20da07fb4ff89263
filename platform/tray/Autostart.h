#pragma once

#include <QString>
#include <QStringList>

/// Starting a program with the user's desktop session: an XDG autostart entry
/// "<name>.desktop" in AutostartFolder().
namespace platform::tray {

/// "$QVIL_ROOT/config/autostart" when a world root is set (tests and private roots), else
/// "${XDG_CONFIG_HOME:-~/.config}/autostart".
QString AutostartFolder();

/// Writes the entry that runs program with arguments (each kept whole, whatever blanks or
/// quotes it holds). False when the folder or the file cannot be written.
bool SetAutostart(const QString& name, const QString& program, const QStringList& arguments);
/// Removes the entry; true when it is gone afterwards.
bool RemoveAutostart(const QString& name);
/// True when the entry exists.
bool HasAutostart(const QString& name);

/// The user's applications menu folder: "$QVIL_ROOT/data/applications" when a world root is
/// set, else "${XDG_DATA_HOME:-~/.local/share}/applications".
QString ApplicationsFolder();

/// The Exec line of a desktop entry for program and arguments, quoted as the desktop entry
/// format asks.
QString DesktopExecLine(const QString& program, const QStringList& arguments);

} // namespace platform::tray
