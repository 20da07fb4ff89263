// The module "QvilOutlook.so": the mail store's classes for programs that load them when the
// first object is made.
#include "outside/outlook/AddressBook.h"
#include "outside/outlook/ObjectModel.h"

extern "C" __attribute__((visibility("default"))) platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    const QString wanted = QString::fromUtf16(clsid);
    if (wanted.compare(QLatin1StringView(outlook::kSessionClsid), Qt::CaseInsensitive) == 0)
        *object = outlook::NewSession();
    else if (wanted.compare(QLatin1StringView(outlook::kMapiUtilsClsid), Qt::CaseInsensitive) == 0)
        *object = outlook::NewMapiUtils();
    else if (wanted.compare(QLatin1StringView(outlook::kApplicationClsid), Qt::CaseInsensitive)
        == 0)
        *object = outlook::NewApplication();
    else
        return platform::com::kRegdbEClassNotReg;
    return platform::com::kOk;
}
