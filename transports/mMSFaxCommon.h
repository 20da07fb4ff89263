#pragma once

/// Questions about the fax service's installation.
namespace mMSFaxCommon {

/// True when the fax service is the phone transport, its server object exists and a printer
/// of the service's fax driver is installed ("Microsoft Shared Fax Driver"; "Windows NT Fax
/// Driver" before Windows XP). False at once when the phone transport is the fax-modem
/// engine; a missing printer is logged with a list of every printer and its driver.
bool MSFaxProperlyInstalled();

/// True when the fax server has a fax device (on Windows before XP: a port). Any failure is
/// logged under "mMSFaxCommon::IsMsfaxModemInstalled" and gives false.
bool IsMsfaxModemInstalled();

} // namespace mMSFaxCommon
