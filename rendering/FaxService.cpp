/*
 * Forwards the pipeline's calls to one process-wide set of handlers, which each Register call
 * replaces whole.
 */
#include "rendering/FaxService.h"

#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"

namespace FaxService {

namespace {

Calls& Registered()
{
    // Built on first use, so even a static initialiser in another file can register.
    static Calls calls;
    return calls;
}

} // namespace

void Register(Calls calls)
{
    Registered() = std::move(calls);
}

bool ProperlyInstalled()
{
    if (mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox)
        return false;
    const Calls& calls = Registered();
    // Tested first because calling an empty std::function throws; Doc2Tiff guards its handler
    // likewise.
    return calls.ProperlyInstalled && calls.ProperlyInstalled();
}

bool Doc2Tiff(const QString& pageListPath, const QString& tiffPath)
{
    const Calls& calls = Registered();
    if (!calls.Doc2Tiff) {
        mLogger::LogError(0, QStringLiteral("the fax service is not available"),
            QStringLiteral("Doc2Tiff_viaFaxComLibEx"));
        return false;
    }
    return calls.Doc2Tiff(pageListPath, tiffPath);
}

} // namespace FaxService
