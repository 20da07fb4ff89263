#pragma once

#include "platform/core/Types.h"

#include <QString>

/// One page from the scanner, as the wizard's Scan button and the verb "scan" take it.
namespace mScan {

/// Runs the imaging program's scan ("console scan2;" in the install folder) with the
/// please-wait window shown (owned by owner), waiting while window messages are handled. The
/// imaging program stores the page under fileName, the first free scan name the caller took
/// before. True when that file exists afterwards; a scan that failed leaves none.
bool ScanInto(const QString& fileName, platform::Hwnd owner);

} // namespace mScan
