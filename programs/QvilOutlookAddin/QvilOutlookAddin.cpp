// The mail program's add-in module: the host creates "qviloffice.ConnectOutlook" through it.
#include "addins/outlook/ConnectOutlook.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <exception>
#include <type_traits>

#define ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

ADDIN_EXPORT platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    if (!clsid || !object
        || QString::fromUtf16(clsid).compare(
               QLatin1StringView(addins::kConnectOutlookClsid), Qt::CaseInsensitive)
            != 0)
        return platform::com::kRegdbEClassNotReg;
    // Nothing may unwind into the host's loader.
    try {
        *object = addins::MakeConnectOutlook();
    } catch (const std::exception&) {
        return platform::com::kEOutOfMemory;
    }
    return platform::com::kOk;
}

ADDIN_EXPORT platform::com::HResult DllRegisterServer()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname)
        return platform::com::kEFail;
    return addins::RegisterConnectOutlook(
        QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath());
}

ADDIN_EXPORT platform::com::HResult DllUnregisterServer()
{
    return addins::UnregisterConnectOutlook();
}

ADDIN_EXPORT platform::com::HResult DllCanUnloadNow()
{
    return addins::LiveConnectOutlookObjects() == 0 ? platform::com::kOk : platform::com::kSFalse;
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), platform::com::InprocEntry>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), platform::com::RegisterServerEntry>);
