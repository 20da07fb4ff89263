#pragma once

// The exports of the cover page renderer library "Sheetpaint.so", which callers load with
// dlopen from the install folder and bind by name. The library keeps no state between calls
// except what lives in a page handle.

#include <cstdint>

class PgDocument;
namespace platform::gdi {
class Bitmap;
class DeviceContext;
} // namespace platform::gdi

extern "C" {

/// A Windows SYSTEMTIME.
struct PgSystemTime {
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t dayOfWeek;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};

/// The values of the merge fields. Texts are 8-bit (UTF-8) and NUL-terminated; a null text
/// counts as empty. The caller owns the record; the library only reads it.
struct PgFields {
    PgSystemTime FaxTime; ///< %d (short date) and %t (time)
    std::int32_t TotalPages; ///< %p
    std::int32_t CurrentPage; ///< %c
    const char* RecipientName; ///< %r
    const char* RecipientFaxNumber; ///< %f
    const char* SenderName; ///< %s
    const char* SenderFaxId; ///< %i
    const char* Subject; ///< %u
    const char* Comments; ///< %o
    const char* SenderCompany; ///< %m
    const char* RecipientCompany; ///< %y
    const char* SenderFaxNumber; ///< %x
    const char* SenderVoiceNumber; ///< %h
    const char* Extra; ///< %e
};

struct PgRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

/// pg_Create(path): a page handle, or null when the file cannot be opened or fully read.
using PgCreateFn = PgDocument* (*)(const char* path);
/// pg_Draw(handle, dc, rect, fields or null): 0, or E_FAIL (0x80004005) when the page holds
/// a record of another type than 1 to 5 (what came before it is drawn).
using PgDrawFn = std::int32_t (*)(
    PgDocument* page, platform::gdi::DeviceContext* dc, const PgRect* rect, const PgFields* fields);
/// pg_CreateBitmap(handle, width, height, fields or null): a new 1-bit bitmap with the page,
/// owned by the caller (wrap it in a platform::gdi::HBITMAP); null for a size below 1 or
/// above 16384.
using PgCreateBitmapFn = platform::gdi::Bitmap* (*)(PgDocument* page, std::int32_t width,
    std::int32_t height, const PgFields* fields);
/// pg_Print(handle, fields or null, device, driver, port): 0 printed, -1 to -6 failures.
using PgPrintFn = std::int32_t (*)(PgDocument* page, const PgFields* fields, const char* device,
    const char* driver, const char* port);
/// pg_Delete(handle): frees the handle; null is ignored.
using PgDeleteFn = void (*)(PgDocument* page);
}

namespace sheetpaint {
/// The library's file name in the install folder.
constexpr const char* kLibrary = "Sheetpaint.so";
constexpr std::int32_t kEFail = std::int32_t(0x80004005);
} // namespace sheetpaint
