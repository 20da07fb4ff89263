#pragma once

#include "import/mImportSteps.h"

class CBase;
class CManualReceivedFaxes;

/// The faxes received by hand as a source of the import run: the records of the manual-receive
/// store brought into the fax record base, and the changed ones imported to disk and into the
/// mail store.
namespace mImportManual {

/// Records every fax of the store that the base does not know (to be repaired first), removes
/// the records of faxes the store no longer holds and tells the tray when a new fax was found.
/// A record that cannot be written ends the update before the removals. True when a new fax
/// was recorded.
bool UpdateBase_TelvoxJr(CBase& base, const CManualReceivedFaxes& faxes);

/// Imports every changed record as far as the imports are switched on, repairing its image
/// first when needed; a fax whose repair or import failed stays changed for the next run.
/// Reports 75 to 100 percent of the stage.
void ImportBase_TelvoxJr(CBase& base, const CManualReceivedFaxes& faxes,
    const mImportSteps::Identity& identity, const mImportSteps::ReportProgress& progress = {});

} // namespace mImportManual
