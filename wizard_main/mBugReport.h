#pragma once

#include "outside/libkorvane/LibKorvane.h"

#include <QString>
#include <cstdint>

// The three callbacks the main program hands the support library at start-up. They run on the
// UI thread inside the library's calls, never throw, and pass over every failure.

/// A new OLE text with the loaded language's identifier, or "EN" when it has none.
char16_t* callback_OnGetLangID();
/// Sets the record's three texts (file description, comments, legal notice) from the language
/// file, overwriting what it held; a text that cannot be had is left empty. Returns the record.
LibKorvaneVersionInfo* callback_OnGetVersionInfo(LibKorvaneVersionInfo* info);
/// Writes "BugReport.log" anew in the program log folder, whole or not at all: the system
/// report, an empty line, then every log file of the suite (the two "Errors.log" first), each
/// under a header of its own. Puts the report's full path into the buffer of
/// LIBKORVANE_REPORT_BUFFER bytes (cut to one byte less, NUL-terminated) and returns 0; when
/// the report cannot be written (a full disk), puts why there instead, with the system's reason,
/// logs it, fails the run with it (mMisc::RunFailed) and returns 1.
std::int32_t callback_OnReport(char* buffer);

namespace mCommon {

/// The system report: versions, the phone transport, folders, processes and associations the
/// suite relies on, its configured folders and the printers, one CR LF ended line each. What
/// cannot be read is left out.
QString GetSystemReport();

} // namespace mCommon
