#pragma once

#include "platform/com/Com.h"
#include "platform/core/Types.h"

#include <QString>
#include <expected>

/// The browser's stand-in: a page's link of our scheme ("qvilfax:" and the page's address,
/// percent-encoded) runs the fax command its extension entry names on that address, as a
/// browser runs a command from its toolbar.
namespace browser {

inline const QString kLinkScheme = QStringLiteral("qvilfax");
/// The browser's extension entries: one subkey each, "ClsidExtension" naming the command class.
inline const QString kExtensionsKey
    = QStringLiteral("Software\\Microsoft\\Internet Explorer\\Extensions");

/// The page address a link carries: UTF-8, percent-decoded, http or https only. An error
/// text for another scheme, an empty address or a link that is not ours.
std::expected<QString, QString> AddressFromLink(const QString& link);

/// The command class of the first extension entry that names one; "" when none does.
QString ExtensionClass();
/// Writes the extension entry (its id is the class id) that names the command class.
bool WriteExtensionEntry(const QString& clsid, const QString& buttonText);

/// A site whose service provider answers the browser object for the page shown, with owner
/// as the browser's window handle.
platform::com::DispatchPtr MakeBrowserSite(const QString& address, platform::Hwnd owner);

/// Creates the command, hands it the site, asks its state and runs it: the result of Exec.
/// The caller waits for what the command left open and then calls EndCommand.
std::expected<platform::com::DispatchPtr, platform::com::HResult> RunCommand(
    const platform::com::DispatchPtr& site, platform::com::HResult* execResult);
/// Takes the site back from the command (SetSite with nothing).
void EndCommand(const platform::com::DispatchPtr& command);

/// The desktop file that makes program the handler of our links, in the applications folder.
bool WriteLinkDesktopFile(const QString& program);
/// The desktop file's path.
QString LinkDesktopFilePath();

} // namespace browser
