#pragma once

/// The part of the fax-common services that asks the phone transports themselves.
namespace mFaxCommon {

/// True when the installed phone transport has a fax device: the fax-modem engine knows at
/// least one, or the fax service reports a device. Failures are logged and give false.
bool IsPhoneFaxDeviceInstalled();

} // namespace mFaxCommon
