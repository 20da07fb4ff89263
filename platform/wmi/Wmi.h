#pragma once

#include "platform/com/Com.h"

#include <cstdint>

/// The system's management scripting objects, as far as the suite uses them. The locator
/// "WbemScripting.SWbemLocator" connects ("ConnectServer") to the local namespace
/// "root\cimv2"; its services object gets ("Get") the instances of "Win32_Printer", which are
/// the spooler's printers, by a path such as "Win32_Printer='QvilOutlook'". A printer object
/// holds a copy of its properties ("Name", "DeviceID", "PrintJobDataType", "PrintProcessor",
/// "Priority", "DefaultPriority", "Queued", "DoCompleteFirst"); "Put_" writes the changed ones
/// back in one change of the printer's record. The security settings ("Security_": the
/// impersonation level and privileges) are accepted and have no effect here. Failures are the
/// scripting API's HRESULTs below, with a description.
namespace platform::wmi {

inline constexpr char kLocatorProgId[] = "WbemScripting.SWbemLocator";
inline constexpr char kLocatorClsid[] = "{F537C2C9-9427-474E-874E-3BEAFE7A9C0F}";
/// The namespace ConnectServer accepts ("" means it too).
inline constexpr char kDefaultNamespace[] = "root\\cimv2";

constexpr com::HResult kWbemEFailed = static_cast<com::HResult>(0x80041001);
constexpr com::HResult kWbemENotFound = static_cast<com::HResult>(0x80041002);
constexpr com::HResult kWbemEAccessDenied = static_cast<com::HResult>(0x80041003);
constexpr com::HResult kWbemETypeMismatch = static_cast<com::HResult>(0x80041005);
constexpr com::HResult kWbemEInvalidParameter = static_cast<com::HResult>(0x80041008);
constexpr com::HResult kWbemEInvalidNamespace = static_cast<com::HResult>(0x8004100E);
constexpr com::HResult kWbemEInvalidClass = static_cast<com::HResult>(0x80041010);
constexpr com::HResult kWbemEAlreadyExists = static_cast<com::HResult>(0x80041019);
constexpr com::HResult kWbemEInvalidObjectPath = static_cast<com::HResult>(0x8004103A);
constexpr com::HResult kWbemELocalCredentials = static_cast<com::HResult>(0x80041064);
/// "The RPC server is unavailable": a server other than this machine.
constexpr com::HResult kRpcServerUnavailable = static_cast<com::HResult>(0x800706BA);

/// "Put_" flags.
constexpr std::int32_t kWbemChangeFlagCreateOrUpdate = 0;
constexpr std::int32_t kWbemChangeFlagUpdateOnly = 1;
constexpr std::int32_t kWbemChangeFlagCreateOnly = 2;

/// Makes the locator creatable in this process; the program that uses it calls this at
/// start-up.
void RegisterWmiClasses();
/// Writes the locator's class registration (the set-up's job); the registry's error code.
std::int32_t WriteWmiRegistration();

} // namespace platform::wmi
