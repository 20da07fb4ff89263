// The browser fax command's module: QvilBrowse creates the class its extension entry names
// through it.
#include "entry/SendFaxCommand.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <exception>
#include <type_traits>

#define QVILIE_EXPORT extern "C" __attribute__((visibility("default")))

// Any class id is taken: the module serves one class.
QVILIE_EXPORT platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    (void)clsid;
    if (!object)
        return platform::com::kEInvalidArg;
    // Nothing may unwind into the host's loader.
    try {
        *object = iecommand::MakeSendFaxCommand();
    } catch (const std::exception&) {
        return platform::com::kEOutOfMemory;
    }
    return platform::com::kOk;
}

QVILIE_EXPORT platform::com::HResult DllRegisterServer()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname)
        return platform::com::kEFail;
    return iecommand::SendFaxRegisterServer(
        QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath());
}

QVILIE_EXPORT platform::com::HResult DllUnregisterServer()
{
    return iecommand::SendFaxUnregisterServer();
}

QVILIE_EXPORT platform::com::HResult DllCanUnloadNow()
{
    return iecommand::LiveSendFaxObjects() == 0 ? platform::com::kOk : platform::com::kSFalse;
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), platform::com::InprocEntry>);
static_assert(std::is_same_v<decltype(&DllRegisterServer), platform::com::RegisterServerEntry>);
