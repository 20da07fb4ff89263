// A module of the loader's tests: its entry point makes an object that answers its own
// member, and registers it as running, so the test can see both calls reach the host's COM.
#include "platform/com/Com.h"
#include "platform/registry/Registry.h"

namespace {

class Echo : public platform::com::Dispatch {
public:
    platform::com::InvokeResult Invoke(platform::com::DispId id, platform::com::InvokeKind,
        std::vector<platform::com::Variant>& args) override
    {
        if (id != 1 || args.empty())
            return std::unexpected(
                platform::com::ComError { platform::com::kDispEMemberNotFound, {} });
        return args.front();
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) platform::com::HResult DllGetClassObject(
    const char16_t* clsid, platform::com::DispatchPtr* object)
{
    const QString wanted = QString::fromUtf16(clsid);
    if (wanted.compare(
            QStringLiteral("{E0000000-0000-0000-0000-00000000EC40}"), Qt::CaseInsensitive)
        != 0)
        return platform::com::kRegdbEClassNotReg;
    *object = std::make_shared<Echo>();
    (void)platform::com::RegisterActiveObject(wanted, *object);
    return platform::com::kOk;
}

// Registration writes the class under the module's bare name, which the install folder holds in
// the tests; unregistration takes the ProgID away again.
extern "C" __attribute__((visibility("default"))) platform::com::HResult DllRegisterServer()
{
    return platform::com::WriteClassRegistration(QStringLiteral("Test.Echo"),
               QStringLiteral("{E0000000-0000-0000-0000-00000000EC40}"),
               QStringLiteral("EchoModule.so"))
            == 0
        ? platform::com::kOk
        : platform::com::kEAccessDenied;
}

extern "C" __attribute__((visibility("default"))) platform::com::HResult DllUnregisterServer()
{
    platform::registry::Key classes = 0;
    if (platform::registry::OpenKey(
            platform::registry::kClassesRoot, {}, platform::registry::kKeySetValue, &classes)
        != 0)
        return platform::com::kEAccessDenied;
    std::int32_t rc = platform::registry::DeleteKey(classes, QStringLiteral("Test.Echo\\CLSID"));
    if (rc == 0)
        rc = platform::registry::DeleteKey(classes, QStringLiteral("Test.Echo"));
    platform::registry::CloseKey(classes);
    return rc == 0 ? platform::com::kOk : platform::com::kEFail;
}
