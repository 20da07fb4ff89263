#pragma once

#include <QString>
#include <functional>

/// The rendering pipeline's link to the fax service: whether the service can be used, and its
/// conversion of a page list ("spool.zqo") into a fax image. The fax service transport
/// registers its calls at program start-up; until it does, the service counts as not
/// installed and every conversion fails, so the pipeline falls back to the imaging program.
namespace FaxService {

struct Calls {
    /// True when the service is the phone transport and usable.
    std::function<bool()> ProperlyInstalled;
    /// Converts a page list into a TIFF at tiffPath; true when the TIFF was written.
    std::function<bool(const QString& pageListPath, const QString& tiffPath)> Doc2Tiff;
};

/// Installs the service's calls (empty members: not installed).
void Register(Calls calls);

/// False when no service is registered, when the machine's phone transport is the fax-modem
/// engine, or when the service says so.
bool ProperlyInstalled();
/// False, with an error line, when no service is registered or the conversion fails.
bool Doc2Tiff(const QString& pageListPath, const QString& tiffPath);

} // namespace FaxService
