/*
 * Answers the loader and registration calls of an add-in module by passing them on to the class
 * records, registry functions and live object count in ConnectOffice.cpp.
 */
#include "addins/office/AddinModule.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <exception>

namespace addins {

platform::com::HResult ModuleGetClassObject(
    OfficeApp app, const char16_t* clsid, platform::com::DispatchPtr* object)
{
    if (!clsid || !object)
        return platform::com::kRegdbEClassNotReg;
    if (QString::fromUtf16(clsid).compare(
            QLatin1StringView(ClassOf(app).clsid), Qt::CaseInsensitive)
        != 0)
        return platform::com::kRegdbEClassNotReg;
    // Nothing may unwind into the host's loader.
    try {
        *object = MakeConnect(app);
    } catch (const std::exception&) {
        // Any standard exception from building the object is reported as out of memory.
        return platform::com::kEOutOfMemory;
    }
    return platform::com::kOk;
}

platform::com::HResult ModuleRegisterServer(OfficeApp app, const void* addressInModule)
{
    // The address lies in the module itself, so dladdr names that module's file and not the
    // host's.
    Dl_info info {};
    if (::dladdr(addressInModule, &info) == 0 || !info.dli_fname)
        return platform::com::kEFail;
    return RegisterAddinClass(app, QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath());
}

platform::com::HResult ModuleUnregisterServer(OfficeApp app)
{
    return UnregisterAddinClass(app);
}

platform::com::HResult ModuleCanUnloadNow()
{
    return LiveConnectObjects() == 0 ? platform::com::kOk : platform::com::kSFalse;
}

} // namespace addins
