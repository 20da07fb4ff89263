#pragma once

#include "import/mImportSteps.h"
#include "interfax_client/CInterfaxFaxes.h"

#include <QString>
#include <cstdint>
#include <functional>

class CBase;
class CInterfaxSession;

/// One internet fax account as a source of the import run: the faxes its session lists brought
/// into the fax record base, and the changed records of the account imported to disk and into
/// the mail store.
namespace mImportInterfax {

using Identity = mImportSteps::Identity;

/// Records every received fax and every sent fax whose status is "sent" that the base does not
/// know (an id listed twice is recorded once), then removes the account's records of faxes no
/// longer listed, and tells the tray when a new fax was found. A record that cannot be written
/// ends the update before the removals. True when a new fax was recorded.
bool UpdateBase_Interfax(CBase& base, const QString& username, const CInterfaxInboundFaxes& inbound,
    const CInterfaxOutboundFaxes& outbound);

/// Called after each record with the percent of the account's stage; true asks to stop.
using ReportProgress = mImportSteps::ReportProgress;

/// Imports every changed record of the session's account and clears its change when the fax
/// is done; a fax whose import failed stays changed for the next run.
void ImportBase_Interfax(CBase& base, CInterfaxSession& session, const Identity& identity,
    const ReportProgress& progress = {});

/// One fax: true when it is done (imported, or nothing left to import). The image is
/// downloaded into a fresh temporary folder whenever an import needs it and no disk copy
/// exists; the disk copy is replaced whole or not at all, so a full disk leaves no half image
/// that a later run would take for a finished copy.
bool ImportBase_Interfax_(
    std::int32_t id, std::int32_t folder, CInterfaxSession& session, const Identity& identity);

} // namespace mImportInterfax
