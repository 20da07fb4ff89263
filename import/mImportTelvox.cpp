/*
 * Records the engine's received and sent faxes in the base, then imports the ones still marked
 * changed. The update notes the ids of list 4 and then of list 2 through one BaseUpdate, and
 * sweeps vanished records only when both lists were read without a damaged entry. The import gives
 * ImportChanged a callback that repairs, then files to disk, then to the mail store, and whose
 * result decides whether the change mark is cleared. The two halves meet only in the base, under
 * kind 2.
 */
#include "import/mImportTelvox.h"

#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "import/mImportSteps.h"
#include "main_services/mFaxCommon.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"

namespace {

using platform::com::Variant;

constexpr std::int32_t kKindTelvox = 2;

// The ids of one of the engine's lists (4 received, 2 sent); none when it cannot be read. A
// listed fax whose record does not read back under its own id is damaged: it goes into
// damaged instead, so that one bad record costs only itself.
std::optional<QList<std::int32_t>> ListedIds(std::int16_t log, QList<std::int32_t>& damaged)
{
    const platform::com::DispatchPtr ctl = frmTelvox::Instance().ctl();
    if (!ctl || !ctl->Put(31, log))
        return std::nullopt;
    auto count = ctl->Get(32);
    if (!count)
        return std::nullopt;
    QList<std::int32_t> ids;
    const std::int32_t n = count->ToInt32().value_or(0);
    for (std::int32_t i = 0; i < n; ++i) {
        auto id = ctl->Get(63, { Variant(i) });
        if (!id)
            return std::nullopt;
        auto fax = ctl->Call(48, { *id });
        const platform::com::DispatchPtr object = fax ? fax->ToObject() : nullptr;
        if (!object)
            continue; // gone since the count was taken
        // Unlike a fax that is gone, one whose id cannot be read gives up the whole list, so that
        // the caller does not sweep on a partial one.
        auto faxId = object->Get(10);
        if (!faxId || !faxId->ToInt32())
            return std::nullopt;
        const std::int32_t listed = id->ToInt32().value_or(0);
        // Listed 17 with a record that says 18 is damaged; so is a listed id of 0, which is also
        // what an unreadable number becomes here.
        if (*faxId->ToInt32() != listed || listed <= 0) {
            damaged << listed;
            continue;
        }
        ids << listed;
    }
    return ids;
}

} // namespace

namespace mImportTelvox {

bool UpdateBase_Telvox(CBase& base, bool* listed)
{
    if (listed)
        *listed = true;
    const QString source = u"frmImport::UpdateBase_Telvox"_qs;
    mImportSteps::BaseUpdate update(base, kKindTelvox, source);
    bool complete = true;
    QList<std::int32_t> damaged;
    for (const std::int16_t log : { std::int16_t { 4 }, std::int16_t { 2 } }) {
        const auto ids = ListedIds(log, damaged);
        if (!ids) {
            mLogger::LogError(
                0, u"cannot read the engine's fax list "_qs + QString::number(log), source);
            if (listed)
                *listed = false;
            complete = false;
            break;
        }
        const bool received = log == 4;
        for (const std::int32_t id : *ids) {
            // Received faxes start with the fixed mark 0, which makes the import repair them
            // first; sent ones get -1 and skip that step.
            if (!update.Note(QString::number(id), received ? 1 : 2, {}, received ? 0 : -1)) {
                complete = false;
                break;
            }
        }
        if (!complete)
            break;
    }
    if (!damaged.isEmpty()) {
        QStringList numbers;
        for (const std::int32_t id : damaged)
            numbers << QString::number(id);
        mLogger::LogError(0,
            u"the engine's record of fax "_qs + numbers.join(u", "_qs)
                + u" cannot be read; it is left out"_qs,
            source);
    }
    // A damaged record is still the engine's: its fax must not be swept as gone.
    if (complete && damaged.isEmpty())
        update.Sweep();
    if (update.Found())
        mFaxCommon::NotifyFaxConsole(u"NewPhoneFaxesDetected"_qs);
    return update.Found();
}

void ImportBase_Telvox(CBase& base, const QString& ownName, const QString& ownNumber,
    bool fwdEnabled, const ReportProgress& progress)
{
    const QString source = u"frmImport.ImportBase_Telvox"_qs;
    mImportSteps::ImportLoop loop;
    loop.kind = kKindTelvox;
    loop.from = 0;
    loop.share = 75;
    loop.source = source;
    loop.importOne = [&](const CBaseItem& record) {
        const std::int32_t id = record.ID.toInt();
        // True makes ImportChanged clear the mark, so a fax that cannot be imported is not offered
        // again at the next run.
        if (!mTelvox::CanImportTelvoxFaxByID(id))
            return true;
        if (record.nFixed == 0) {
            if (!mTelvox::RepairTelvoxTiff(id)) {
                mLogger::LogError(0, u"FixTelvoxTiff failed"_qs, source);
                return false;
            }
            // Stored before the imports: if one of them fails, the next run finds 1 and does not
            // repair the image a second time.
            if (!base.SetFixed(record.ID, kKindTelvox, 1))
                return false;
        }
        if (mConfig::GetImport2DiskEnabled() && !mTelvox::ImportTelvoxFax2Disk(id))
            return false;
        return !mConfig::GetImport2OutlookEnabled()
            || mTelvox::ImportTelvoxFax2Outlook(id, ownName, ownNumber, fwdEnabled);
    };
    mImportSteps::ImportChanged(base, loop, progress);
}

} // namespace mImportTelvox
