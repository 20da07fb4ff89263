#pragma once

#include "platform/com/Com.h"

#include <QString>

/// The browser's fax command: the browser hands it its site, asks its state and runs it; a run
/// starts the main program's new-fax wizard on the page shown and keeps a wait box open until
/// that program shows a window of its own (the wizard, or a message) or ends.
namespace iecommand {

inline const QString kSendFaxClsid = QStringLiteral("{413639C6-038E-41EC-8AF0-3D94860E692B}");
inline const QString kSendFaxDescription = QStringLiteral("QvilOffice (IE PlugIn)");
/// The wait box's text.
inline const QString kWaitText = QStringLiteral("Please wait, converting to fax.");
/// The service id under which a site answers the browser object.
inline const QString kSidWebBrowserApp = QStringLiteral("SID_SWebBrowserApp");
constexpr std::int32_t kOleCmdfEnabled = 2;

/// A new command object (IOleCommandTarget and IObjectWithSite by name).
platform::com::DispatchPtr MakeSendFaxCommand();
/// Command objects alive, plus runs whose program still runs.
int LiveSendFaxObjects();

/// DllRegisterServer: the class key and its "InprocServer32"; SELFREG_E_CLASS when one fails.
platform::com::HResult SendFaxRegisterServer(const QString& modulePath);
/// DllUnregisterServer: the class key with all it holds.
platform::com::HResult SendFaxUnregisterServer();

} // namespace iecommand
