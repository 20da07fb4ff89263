#include "import/mImportTelvox.h"

#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"
#include "wizard_main/common/mFaxCommon.h"

#include <QSet>

namespace {

using platform::com::Variant;

constexpr std::int32_t kKindTelvox = 2;

// The ids of one of the engine's lists (4 received, 2 sent); none when it cannot be read.
std::optional<QList<std::int32_t>> ListedIds(std::int16_t log)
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
        auto faxId = object->Get(10);
        if (!faxId || !faxId->ToInt32())
            return std::nullopt;
        ids << *faxId->ToInt32();
    }
    return ids;
}

} // namespace

namespace mImportTelvox {

bool UpdateBase_Telvox(CBase& base)
{
    const QString source = u"frmImport::UpdateBase_Telvox"_qs;
    bool found = false;
    bool complete = true;
    // An id listed twice (in both lists, say) is recorded once and kept by the sweep.
    QSet<QString> listed;
    for (const std::int16_t log : { std::int16_t { 4 }, std::int16_t { 2 } }) {
        const auto ids = ListedIds(log);
        if (!ids) {
            mLogger::LogError(
                0, u"cannot read the engine's fax list "_qs + QString::number(log), source);
            complete = false;
            break;
        }
        for (const std::int32_t id : *ids) {
            const QString sID = QString::number(id);
            const auto known = base.Find(sID, kKindTelvox);
            if (known && !known->has_value() && !listed.contains(sID)) {
                const bool received = log == 4;
                if (base.SetItem(sID, kKindTelvox, received ? 1 : 2, 1, {}, received ? 0 : -1))
                    found = true;
            }
            listed.insert(sID);
        }
    }
    if (complete) {
        QStringList gone;
        for (const CBaseItem& item : base.NewEnum())
            if (item.nSendBy == kKindTelvox && !listed.contains(item.ID))
                gone << item.ID;
        for (const QString& id : gone)
            base.RemoveItem(id, kKindTelvox);
    }
    if (found)
        mFaxCommon::NotifyFaxConsole(u"NewPhoneFaxesDetected"_qs);
    return found;
}

void ImportBase_Telvox(CBase& base, const QString& ownName, const QString& ownNumber,
    bool fwdEnabled, const ReportProgress& progress)
{
    const QString source = u"frmImport.ImportBase_Telvox"_qs;
    const std::int32_t count = base.Count();
    for (std::int32_t i = 1; i <= count; ++i) {
        const auto record = base.Item(i);
        if (record && record->nSendBy == kKindTelvox && record->nChange == 1) {
            const std::int32_t id = record->ID.toInt();
            bool done = true;
            if (mTelvox::CanImportTelvoxFaxByID(id)) {
                if (record->nFixed == 0) {
                    if (!mTelvox::RepairTelvoxTiff(id)) {
                        mLogger::LogError(0, u"FixTelvoxTiff failed"_qs, source);
                        done = false;
                    } else if (!base.SetFixed(record->ID, kKindTelvox, 1)) {
                        done = false;
                    }
                }
                if (done && mConfig::GetImport2DiskEnabled() && !mTelvox::ImportTelvoxFax2Disk(id))
                    done = false;
                if (done && mConfig::GetImport2OutlookEnabled()
                    && !mTelvox::ImportTelvoxFax2Outlook(id, ownName, ownNumber, fwdEnabled))
                    done = false;
            }
            if (done)
                (void)base.RemoveChange(record->ID, kKindTelvox);
        }
        const std::int32_t n = std::max<std::int32_t>(base.Count(), 1);
        if (progress && progress(75 * i / n))
            return;
    }
    if (progress)
        progress(75);
}

} // namespace mImportTelvox
