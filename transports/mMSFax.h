#pragma once

#include "platform/com/Com.h"

/// The fax service's server object, shared by the program's calls.
namespace mMSFax {

/// The program's one fax server object: a running "FAXCOMEX.faxServer" instance, else a new
/// one, connected to this computer's fax server. Nothing when none can be created (logged
/// with the source "mMSFax::SetMsfaxServer(Create)"); a failed connect is logged with
/// "(Connect)" and the object is given all the same, without connecting it again later.
platform::com::DispatchPtr SetMsfaxServer();

} // namespace mMSFax
