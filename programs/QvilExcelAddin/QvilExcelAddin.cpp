// The Excel add-in's module entries: the host creates "QvilExcel.ConnectExcel" through them.
#include "addins/office/AddinModule.h"

#include <type_traits>

#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

ADDIN_EXPORT platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    return addins::ModuleGetClassObject(addins::OfficeApp::Excel, clsid, object);
}

ADDIN_EXPORT platform::com::HResult DllRegisterServer()
{
    return addins::ModuleRegisterServer(
        addins::OfficeApp::Excel, reinterpret_cast<const void*>(&DllRegisterServer));
}

ADDIN_EXPORT platform::com::HResult DllUnregisterServer()
{
    return addins::ModuleUnregisterServer(addins::OfficeApp::Excel);
}

ADDIN_EXPORT platform::com::HResult DllCanUnloadNow()
{
    return addins::ModuleCanUnloadNow();
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), platform::com::InprocEntry>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), platform::com::RegisterServerEntry>);
