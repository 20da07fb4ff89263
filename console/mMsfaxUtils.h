#pragma once

#include <QString>

/// The fax service's archive folders as the older model names them in the registry.
namespace mMsfaxUtils {

/// The received faxes' folder as stored; "" when none is found (logged).
QString GetMsfaxInboxPath2K();
/// The sent faxes' folder as stored; "" when none is found (logged).
QString GetMsfaxSentPath2K();

} // namespace mMsfaxUtils
