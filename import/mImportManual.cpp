/*
 * Brings the faxes of the manual-receive store into the record base and imports the changed ones.
 * UpdateBase_TelvoxJr notes the store's faxes and sweeps the rest; ImportBase_TelvoxJr then finds
 * each changed record's fax by its ID, repairs its image once and passes it to the imports that
 * are switched on. The nFixed value of a record links the two: it starts at 0 and becomes 1 after
 * the repair.
 */
#include "import/mImportManual.h"

#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "main_services/mFaxCommon.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mTelvox.h"
#include "transports/mTelvoxJr.h"

namespace {

constexpr std::int32_t kKindTelvoxJr = 4;

} // namespace

namespace mImportManual {

bool UpdateBase_TelvoxJr(CBase& base, const CManualReceivedFaxes& faxes)
{
    const QString source = u"frmImport::UpdateBase_TelvoxJr"_qs;
    mImportSteps::BaseUpdate update(base, kKindTelvoxJr, source);
    bool complete = true;
    for (std::int32_t i = 1; complete && i <= faxes.Count(); ++i) {
        const auto fax = faxes.Item(i);
        if (!fax) {
            mLogger::LogError(fax.error().number, fax.error().description, source);
            complete = false;
        } else {
            // The last argument, 0, marks a new record as not yet repaired, which the import tests
            // through nFixed.
            complete = update.Note(fax->ID(), 1, {}, 0);
        }
    }
    if (complete)
        update.Sweep();
    if (update.Found())
        mFaxCommon::NotifyFaxConsole(u"NewPhoneFaxesDetected"_qs);
    return update.Found();
}

void ImportBase_TelvoxJr(CBase& base, const CManualReceivedFaxes& faxes,
    const mImportSteps::Identity& identity, const mImportSteps::ReportProgress& progress)
{
    const QString source = u"frmImport.ImportBase_TelvoxJr"_qs;
    mImportSteps::ImportLoop loop;
    loop.kind = kKindTelvoxJr;
    // This import fills the last quarter of the stage: 75 + 25 = 100.
    loop.from = 75;
    loop.share = 25;
    loop.source = source;
    loop.importOne = [&](const CBaseItem& record) {
        const auto fax = faxes.ItemByID(record.ID);
        if (!fax) {
            // Not in the list the run loaded: left for a run that sees it.
            mLogger::LogError(fax.error().number, fax.error().description, source);
            return false;
        }
        // True with nothing imported: a fax that cannot be imported counts as done and is not
        // tried again on each run.
        if (!mTelvoxJr::CanImportTelvoxJrFax_(*fax))
            return true;
        if (record.nFixed == 0) {
            if (!mTelvox::RepairTelvoxJrTiff(fax->FileName())) {
                mLogger::LogError(0, u"RepairTelvoxJrTiff failed"_qs, source);
                return false;
            }
            // Stored before the imports, so a failed import does not lead to a second repair in
            // the next run.
            if (!base.SetFixed(record.ID, kKindTelvoxJr, 1))
                return false;
        }
        // An import that is switched off counts as done. Both results are worked out before they
        // are combined, so a disk failure does not hold back the mail store.
        const bool disk
            = !mConfig::GetImport2DiskEnabled() || mTelvoxJr::ImportTelvoxJrFax2Disk(*fax);
        const bool outlook = !mConfig::GetImport2OutlookEnabled()
            || mTelvoxJr::ImportTelvoxJrFax2Outlook(
                *fax, identity.ownName, identity.ownFaxNumber, identity.fwdEnabled);
        return disk && outlook;
    };
    mImportSteps::ImportChanged(base, loop, progress);
}

} // namespace mImportManual
