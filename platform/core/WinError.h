#pragma once

#include <cstdint>

namespace platform {

/// The Windows error codes that callers test, with the values they have on Windows.
enum WinError : std::int32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorWriteFault = 29,
    kErrorSharingViolation = 32,
    kErrorDiskFull = 112,
    kErrorInvalidParameter = 87,
    kErrorModNotFound = 126,
    kErrorProcNotFound = 127,
    kErrorAlreadyExists = 183,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorBadDb = 1009,
    kErrorCantOpenKey = 1011,
    kErrorCantRead = 1012,
    kErrorCantWrite = 1013,
    kErrorKeyDeleted = 1018,
    kErrorTimeout = 1460,
};

} // namespace platform
