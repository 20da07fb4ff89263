#pragma once

// The exports of the support library "LibKorvane.so" and the record its caller hands it at
// start-up. The caller loads the library with dlopen (the install folder first) and binds the
// exports by name; it is the only program that uses the library. The about box, the help
// viewer and the problem report are modal windows of the window table (class
// "ThunderRT6FormDC"): their export returns when the window is closed, by the user or from
// another process, so no unattended run waits for a person. Texts passed in are
// NUL-terminated 8-bit (the system's ANSI, UTF-8). An "OLE text" is a NUL-terminated UTF-16
// text allocated with malloc; whoever receives one owns it and releases it with free.

#include <cstddef>
#include <cstdint>

extern "C" {

/// What the version callback fills: the file description, the comments and the legal notice.
struct LibKorvaneVersionInfo {
    char16_t* FileDescription;
    char16_t* Comments;
    char16_t* LegalCopyright;
};

/// The language callback: a new OLE text with the identifier of the caller's language.
typedef char16_t* (*LibKorvaneLangIdCallback)();
/// The version callback: sets the three fields (overwriting them) and returns the record.
typedef LibKorvaneVersionInfo* (*LibKorvaneVersionInfoCallback)(LibKorvaneVersionInfo* info);
/// The problem-report callback: writes the caller's report file, puts its full path into the
/// buffer of LIBKORVANE_REPORT_BUFFER bytes (at most one byte less and a NUL) and returns 0. A
/// caller that could not write it returns another value, with why in the buffer (or nothing).
typedef std::int32_t (*LibKorvaneReportCallback)(char* buffer);

/// The seventeen fields of the init record, in the order of their 32-bit layout (68 bytes,
/// the callbacks at offsets 24, 60 and 64). An address does not fit 32 bits here, so every
/// field is as wide as an address: the offsets are those of the 32-bit layout scaled by the
/// field width, and `size` holds sizeof(LibKorvaneInitRecord), by which the library tells the
/// layout. The fields without a name are reserved and 0.
struct LibKorvaneInitRecord {
    std::uintptr_t size;
    std::uintptr_t reserved1[5];
    LibKorvaneReportCallback onReport;
    std::uintptr_t reserved7[8];
    LibKorvaneLangIdCallback onGetLangId;
    LibKorvaneVersionInfoCallback onGetVersionInfo;
};

#define LIBKORVANE_REPORT_BUFFER 1024
}

static_assert(sizeof(LibKorvaneInitRecord) == 17 * sizeof(std::uintptr_t));
static_assert(offsetof(LibKorvaneInitRecord, onReport) == 24 / 4 * sizeof(std::uintptr_t));
static_assert(offsetof(LibKorvaneInitRecord, onGetLangId) == 60 / 4 * sizeof(std::uintptr_t));
static_assert(offsetof(LibKorvaneInitRecord, onGetVersionInfo) == 64 / 4 * sizeof(std::uintptr_t));

namespace libkorvane {

/// The library's file name.
inline constexpr char kLibrary[] = "LibKorvane.so";

/// Results of the exports.
constexpr std::int32_t kOk = 0;
/// A call before LibKorvaneInitEx, or an init record of a size the library does not know.
constexpr std::int32_t kNotInitialised = -1;
/// The caller has no Qt widget application, so no window can be shown.
constexpr std::int32_t kNoApplication = -2;
/// The window could not be shown, or the problem report not made (the user was told why).
constexpr std::int32_t kFailed = -3;

/// LibKorvaneInitEx(module, record): keeps the record's callbacks. kNotInitialised for a null
/// record or one whose size the library does not know (nothing is kept then).
using InitExFn = std::int32_t (*)(std::uint32_t module, const LibKorvaneInitRecord* record);
/// LibKorvaneShowAbout(module): the about box, with the texts of the version callback.
using ShowAboutFn = std::int32_t (*)(std::uint32_t module);
/// LibKorvaneShowContextHelp(module, topic): the help at the topic's page (a file name of the
/// help, e.g. "qviloffice_wizard.htm"), at its start page for a null or empty topic or one
/// the help does not have.
using ShowContextHelpFn = std::int32_t (*)(std::uint32_t module, const char* topic);
/// LibKorvaneReportProblem(module): runs the report callback and shows the file it wrote,
/// with a way to save a copy; where nobody could answer that window (no display and no driver,
/// platform::forms::WhyNobodyCanAnswer) it says where the file is on standard error instead.
using ReportProblemFn = std::int32_t (*)(std::uint32_t module);

} // namespace libkorvane
