#include "service_library/mCatchUp.h"

#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "import/mImportManual.h"
#include "import/mImportMsfax.h"
#include "import/mImportTelvox.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "service_library/frmManualReceive.h"
#include "service_library/frmTelvoxReceive.h"
#include "service_library/mCommon.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/frmTelvox.h"
#include "transports/mMSFax.h"
#include "transports/mTelvox.h"

#include <QFileInfo>
#include <QSet>
#include <functional>
#include <vector>

namespace {

constexpr std::int32_t kCatchUpPhoneFaxTelvox = 4;
constexpr std::int32_t kCatchUpKindTelvox = 2;
constexpr std::int32_t kCatchUpKindManual = 4;
constexpr std::int32_t kCatchUpFolderInbox = 1;

const QString kCatchUpSource = QStringLiteral("mCatchUp.CatchUp");

// A fax caught up: the notice its handler would have sent, and its print.
struct CaughtFax {
    QString notice;
    std::function<void()> print;
};

QSet<QString> KnownIds(const CBase& base, std::int32_t kind)
{
    QSet<QString> ids;
    for (const CBaseItem& item : base.NewEnum())
        if (item.nSendBy == kind)
            ids.insert(item.ID);
    return ids;
}

// The received records of the kind that were not there before; of a kind whose image is
// repaired first, only those repaired: a fax whose image could not be repaired was logged by
// the import step and is left alone.
QStringList NewReceivedIds(
    const CBase& base, std::int32_t kind, const QSet<QString>& before, bool repaired)
{
    QStringList ids;
    for (const CBaseItem& item : base.NewEnum())
        if (item.nSendBy == kind && item.nFolder == kCatchUpFolderInbox
            && (!repaired || item.nFixed == 1) && !before.contains(item.ID)
            && !ids.contains(item.ID))
            ids << item.ID;
    return ids;
}

void CatchUpEngine(CBase& base, const QString& ownName, const QString& ownNumber, bool fwdEnabled,
    std::vector<CaughtFax>& caught)
{
    if (!frmTelvox::Instance().ctl()) {
        mLogger::LogError(0, u"the fax-modem engine cannot be reached"_qs, kCatchUpSource);
        return;
    }
    const QSet<QString> before = KnownIds(base, kCatchUpKindTelvox);
    mImportTelvox::UpdateBase_Telvox(base);
    mImportTelvox::ImportBase_Telvox(base, ownName, ownNumber, fwdEnabled);
    // The listing switched the control's list; the receive handlers' own choice comes back.
    (void)frmTelvox::Instance().ctl()->Put(31, std::int16_t { 5 });
    for (const QString& id : NewReceivedIds(base, kCatchUpKindTelvox, before, true)) {
        // A fax the live handlers took meanwhile is theirs to announce and print.
        if (!mCatchUp::ClaimReceived(u"TV"_qs + id))
            continue;
        caught.push_back({ WmCopyDataCommand::kOnFaxReceived + u',' + id, [id] {
                              mCommon::PrintAutomatically(
                                  [&](const QString& printer, std::int32_t pages) {
                                      mTelvox::PrintTelvoxFax(id.toInt(), printer, pages);
                                  });
                          } });
    }
}

void CatchUpFaxService(
    CBase& base, const mImportSteps::Identity& identity, std::vector<CaughtFax>& caught)
{
    // A machine without the fax service received nothing through it.
    if (!platform::com::ClassIdFromProgId(u"FAXCOMEX.faxServer"_qs))
        return;
    const QSet<QString> before = KnownIds(base, mImportMsfax::kKindXP);
    mImportMsfax::UpdateBase_MsFaxXP(base);
    mImportMsfax::ImportBase_MsFaxXP(base, mImportMsfax::kKindXP, identity);
    for (const QString& id : NewReceivedIds(base, mImportMsfax::kKindXP, before, false)) {
        if (!mCatchUp::ClaimReceived(u"XP"_qs + id))
            continue;
        caught.push_back({ WmCopyDataCommand::kOnFaxReceived + u',' + id, [id] {
                              mCommon::PrintAutomatically(
                                  [&](const QString& printer, std::int32_t pages) {
                                      mMSFax::PrintMsfaxInboxFax(id, printer, pages);
                                  });
                          } });
    }
}

void CatchUpManual(CBase& base, const QString& ownName, const QString& ownNumber, bool fwdEnabled,
    std::vector<CaughtFax>& caught)
{
    // Without a store nobody received anything by hand.
    if (!QFileInfo::exists(CManualReceivedFaxes::Filename()))
        return;
    CManualReceivedFaxes faxes;
    if (!faxes.Load()) {
        mLogger::LogError(
            0, u"the store of faxes received by hand cannot be read whole"_qs, kCatchUpSource);
        return;
    }
    const QSet<QString> before = KnownIds(base, kCatchUpKindManual);
    mImportManual::UpdateBase_TelvoxJr(base, faxes);
    mImportManual::ImportBase_TelvoxJr(base, faxes, { ownName, ownNumber, fwdEnabled });
    for (const QString& id : NewReceivedIds(base, kCatchUpKindManual, before, true)) {
        const auto fax = faxes.ItemByID(id);
        if (!fax)
            continue;
        const QString file = fax->FileName();
        caught.push_back({ WmCopyDataCommand::kOnDerOroualReceived + u',' + id,
            [file] { frmManualReceive::AutoPrint(file); } });
    }
}

} // namespace

namespace mCatchUp {

std::int32_t CatchUp()
{
    mLogger::LogInfo(kCatchUpSource, u"->"_qs);
    // One load for the whole catch-up: a damaged line of the base is logged once.
    CBase base;
    if (!base.Init()) {
        mLogger::LogError(
            0, u"the fax record base cannot be read; nothing is caught up"_qs, kCatchUpSource);
        return 0;
    }
    QString ownName;
    QString ownNumber;
    frmTelvoxReceive::GetOwnNameAndNumber(ownName, ownNumber);
    const bool fwdEnabled = mFwdRule::ForwardsFiledFaxes();

    std::vector<CaughtFax> caught;
    if (mFaxCommon::GetDefaultPhoneFax() == kCatchUpPhoneFaxTelvox)
        CatchUpEngine(base, ownName, ownNumber, fwdEnabled, caught);
    else
        CatchUpFaxService(base, { ownName, ownNumber, fwdEnabled }, caught);
    CatchUpManual(base, ownName, ownNumber, fwdEnabled, caught);

    if (caught.size() == 1) {
        mFaxCommon::NotifyFaxConsole(caught.front().notice);
        mFaxCommon::NotifyZedOvizeza(caught.front().notice);
    } else if (caught.size() > 1) {
        // One balloon with the count instead of a row of them.
        mFaxCommon::NotifyFaxConsole(
            WmCopyDataCommand::kOnFaxesReceived + u',' + QString::number(caught.size()));
    }
    for (const CaughtFax& fax : caught)
        fax.print();
    mLogger::LogInfo(
        kCatchUpSource, QString::number(caught.size()) + u" fax(es) received while no host ran"_qs);
    return static_cast<std::int32_t>(caught.size());
}

bool ClaimReceived(const QString& key)
{
    // Per world root: the engine of another root (a test's) numbers its faxes from 1 again.
    static QString root;
    static QSet<QString> claimed;
    if (root != platform::WorldRoot()) {
        root = platform::WorldRoot();
        claimed.clear();
    }
    if (claimed.contains(key))
        return false;
    claimed.insert(key);
    return true;
}

} // namespace mCatchUp
