#pragma once

#include <QString>
#include <functional>

class CBase;

/// The fax-modem engine as a source of the import run: its received and sent faxes brought
/// into the fax record base, and the changed records imported to disk and into the mail store.
namespace mImportTelvox {

/// Records every fax the engine lists that the base does not know (received ones to be
/// repaired first) and removes the records of faxes it no longer lists. True when a new fax
/// was found. When the engine cannot be read, nothing is removed; *listed (when given) says
/// whether both its lists were read.
bool UpdateBase_Telvox(CBase& base, bool* listed = nullptr);

/// Called after each record with the progress (0 to 75); true asks to stop.
using ReportProgress = std::function<bool(double percent)>;

/// Imports every changed engine record as far as the imports are switched on, repairing its
/// image first when needed, and clears the change only when every switched-on import
/// succeeded; a failed one is tried again at the next run.
void ImportBase_Telvox(CBase& base, const QString& ownName, const QString& ownNumber,
    bool fwdEnabled, const ReportProgress& progress = {});

} // namespace mImportTelvox
