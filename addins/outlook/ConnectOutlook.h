#pragma once

#include "platform/com/Com.h"

#include <QByteArray>
#include <QString>

/// The mail program's fax add-in, "qviloffice.ConnectOutlook": its connection and life cycle,
/// the explorer and inspector tracking, the watch on Sent Items and the hidden command window
/// "Korvane.QvilOffice.OlAddinWindow" that runs Send/Receive on "SendReceive". The host calls
/// it by name (OnConnection, OnStartupComplete, OnAddInsUpdate, OnBeginShutdown,
/// OnDisconnection); nothing it does fails towards the host.
namespace addins {

inline constexpr char kConnectOutlookProgId[] = "qviloffice.ConnectOutlook";
inline constexpr char kConnectOutlookClsid[] = "{42068B72-F07B-4A4D-8E9C-70472154225A}";

/// A new add-in object; the host makes one per process.
platform::com::DispatchPtr MakeConnectOutlook();
/// The add-in objects of this module still alive.
int LiveConnectOutlookObjects();

/// True when a WM_COPYDATA payload of cbData bytes asks for Send/Receive: the text up to its
/// first NUL (an empty text for cbData 0 or 1), split at ",", whose first field is
/// "SendReceive" without regard to case.
bool IsSendReceiveCommand(const QByteArray& data);

/// Writes the class's registration (ProgID, class id, the module's path) under
/// HKEY_CLASSES_ROOT; the registry's result as an HRESULT.
platform::com::HResult RegisterConnectOutlook(const QString& modulePath);
/// Removes what RegisterConnectOutlook wrote; kOk also when it was not there.
platform::com::HResult UnregisterConnectOutlook();

} // namespace addins
