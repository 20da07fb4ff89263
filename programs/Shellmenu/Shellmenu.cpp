// The Send To drop handler's module: the file manager's Send To (QvilSendTo) creates
// "Shellmenu.SendToShlExt" through it.
#include "entry/SendToShlExt.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <exception>
#include <type_traits>

#define SHELLMENU_EXPORT extern "C" __attribute__((visibility("default")))

SHELLMENU_EXPORT platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    if (!clsid || !object
        || QString::fromUtf16(clsid).compare(sendto::kSendToClsid, Qt::CaseInsensitive) != 0)
        return platform::com::kRegdbEClassNotReg;
    // Nothing may unwind into the host's loader.
    try {
        *object = sendto::MakeSendToShlExt();
    } catch (const std::exception&) {
        return platform::com::kEOutOfMemory;
    }
    return platform::com::kOk;
}

SHELLMENU_EXPORT platform::com::HResult DllRegisterServer()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname)
        return platform::com::kEFail;
    return sendto::SendToRegisterServer(
        QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath());
}

SHELLMENU_EXPORT platform::com::HResult DllUnregisterServer()
{
    return sendto::SendToUnregisterServer();
}

SHELLMENU_EXPORT platform::com::HResult DllCanUnloadNow()
{
    return sendto::LiveSendToObjects() == 0 ? platform::com::kOk : platform::com::kSFalse;
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), platform::com::InprocEntry>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), platform::com::RegisterServerEntry>);
