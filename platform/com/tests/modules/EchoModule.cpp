// A module of the loader's tests: its entry point makes an object that answers its own
// member, and registers it as running, so the test can see both calls reach the host's COM.
#include "platform/com/Com.h"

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
