#pragma once

#include "import/mImportSteps.h"

#include <cstdint>

class CBase;

/// The fax service as a source of the import run: the faxes of its incoming and outgoing
/// archives brought into the fax record base, and the changed records imported to disk and
/// into the mail store.
namespace mImportMsfax {

/// The two kinds of records: messages of the archives, and files of the older service's
/// archive folders.
constexpr std::int32_t kKindXP = 0;
constexpr std::int32_t kKind2K = 1;

/// Records every message of the incoming archive (as received) and of the outgoing archive (as
/// sent) that the base does not know, removes the records of messages no longer archived and
/// tells the tray when a new fax was found. An archive that cannot be read, or a record that
/// cannot be written, ends the update: nothing is removed and the tray is not told. True when
/// a new fax was recorded.
bool UpdateBase_MsFaxXP(CBase& base);

/// The same for the files of the older service's inbox and sent-items folders, each taken by
/// its lower-cased file name. Without both folders, or when one cannot be read, nothing
/// changes.
bool UpdateBase_MsFax2K(CBase& base);

/// Imports every changed record of the kind as far as the imports are switched on; a fax whose
/// import failed stays changed for the next run.
void ImportBase_MsFaxXP(CBase& base, std::int32_t kind, const mImportSteps::Identity& identity,
    const mImportSteps::ReportProgress& progress = {});

} // namespace mImportMsfax
