#pragma once

#include <QString>

namespace platform {

/// The Windows version the suite's code sees. Linux has none, so one is emulated:
/// 6.0 build 6002 of the NT family unless $QVIL_WINVER ("major.minor.build[.platformId]")
/// names another.
struct WindowsVersion {
    int major = 6;
    int minor = 0;
    int build = 6002;
    int platformId = 2; ///< 0 Win32s, 1 Windows 95/98, 2 NT
};

/// The emulated version; a malformed $QVIL_WINVER gives the default.
WindowsVersion GetWindowsVersion();

} // namespace platform
