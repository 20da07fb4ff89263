#pragma once

#include <QString>
#include <cstdint>

/// The e-mail-to-fax transport's names, as far as the main program's texts need them.
namespace mEFax {

/// The provider's display name: 0 is the TPC service; any other code is logged and gives "".
QString EFaxProvider2Str(std::int32_t provider);

} // namespace mEFax
