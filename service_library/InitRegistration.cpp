#include "service_library/Init.h"

namespace qviloffice {

// Apart from the class, so the set-up links the registration without the library's code.
std::int32_t WriteInitRegistration()
{
    return platform::com::WriteClassRegistration(kInitProgId, kInitClsid, kModuleFile);
}

} // namespace qviloffice
