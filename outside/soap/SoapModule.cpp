// The module "QvilSoap.so": the SOAP client for programs that load it when the first client is
// made.
#include "outside/soap/SoapClient.h"

extern "C" __attribute__((visibility("default"))) platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    if (QString::fromUtf16(clsid).compare(
            QLatin1StringView(soap::kSoapClientClsid), Qt::CaseInsensitive)
        != 0)
        return platform::com::kRegdbEClassNotReg;
    *object = soap::NewSoapClient();
    return platform::com::kOk;
}
