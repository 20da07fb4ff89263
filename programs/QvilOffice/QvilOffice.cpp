// The service library's module entry: hands the host a new object of the library's class.
#include "platform/com/Com.h"
#include "service_library/Init.h"

#include <exception>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    if (!clsid || !object)
        return platform::com::kRegdbEClassNotReg;
    if (QString::fromUtf16(clsid).compare(qviloffice::kInitClsid, Qt::CaseInsensitive) != 0)
        return platform::com::kRegdbEClassNotReg;
    // Nothing may unwind into the host's loader.
    try {
        *object = std::make_shared<qviloffice::Init>();
    } catch (const std::exception&) {
        return platform::com::kDispEException;
    }
    return platform::com::kOk;
}

static_assert(std::is_same_v<decltype(&DllGetClassObject), platform::com::InprocEntry>);
