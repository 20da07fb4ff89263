#pragma once

#include "addins/office/ConnectOffice.h"

/// What the entry points of an add-in module do, for QvilWordAddin and QvilExcelAddin.
namespace addins {

/// DllGetClassObject: a new add-in object of the module's class; kRegdbEClassNotReg for any
/// other class id or a null argument.
platform::com::HResult ModuleGetClassObject(
    OfficeApp app, const char16_t* clsid, platform::com::DispatchPtr* object);
/// DllRegisterServer: the class under the module's own full path.
platform::com::HResult ModuleRegisterServer(OfficeApp app, const void* addressInModule);
/// DllUnregisterServer.
platform::com::HResult ModuleUnregisterServer(OfficeApp app);
/// DllCanUnloadNow: kOk when no add-in object of the module lives, kSFalse otherwise.
platform::com::HResult ModuleCanUnloadNow();

} // namespace addins
