#pragma once

#include "platform/com/Com.h"

#include <QString>

/// The Word and Excel add-ins: one implementation with the traits of each host (the order of
/// their connection steps, the checks Excel logs, the tags and the clean-up of their command
/// bars), answering the host's add-in and ribbon calls by name.
namespace addins {

enum class OfficeApp { Word, Excel };

struct OfficeAddinClass {
    const char* className; ///< "ConnectWord"
    const char* progId;
    const char* clsid;
    const char* description;
};
const OfficeAddinClass& ClassOf(OfficeApp app);

/// A new add-in object of the host's class.
platform::com::DispatchPtr MakeConnect(OfficeApp app);
/// The add-in objects of this module still alive.
int LiveConnectObjects();

/// The ribbon description, the same for every ribbon id.
QString CustomUiXml();

/// Writes the class's registration (ProgID, class id, the module's path) under
/// HKEY_CLASSES_ROOT; the HRESULT of the write.
platform::com::HResult RegisterAddinClass(OfficeApp app, const QString& modulePath);
/// Removes what RegisterAddinClass wrote; kOk also when it was not there.
platform::com::HResult UnregisterAddinClass(OfficeApp app);

} // namespace addins
