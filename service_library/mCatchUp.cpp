#include "service_library/mCatchUp.h"

#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "import/mImportManual.h"
#include "import/mImportTelvox.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "service_library/frmManualReceive.h"
#include "service_library/frmTelvoxReceive.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/frmTelvox.h"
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

// The received records of the kind that were not there before and whose image was repaired:
// a fax whose image could not be repaired was logged by the import step and is left alone.
QStringList NewRepairedIds(const CBase& base, std::int32_t kind, const QSet<QString>& before)
{
    QStringList ids;
    for (const CBaseItem& item : base.NewEnum())
        if (item.nSendBy == kind && item.nFolder == kCatchUpFolderInbox && item.nFixed == 1
            && !before.contains(item.ID) && !ids.contains(item.ID))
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
    for (const QString& id : NewRepairedIds(base, kCatchUpKindTelvox, before)) {
        // A fax the live handlers took meanwhile is theirs to announce and print.
        if (!frmTelvoxReceive::ClaimReceived(id.toInt()))
            continue;
        caught.push_back({ WmCopyDataCommand::kOnFaxReceived + u',' + id, [id] {
                              bool enabled = false;
                              QString printer;
                              bool unlimited = true;
                              std::int32_t maxPages = 0;
                              mConfig::GetAutoprintIncoming(enabled, printer, unlimited, maxPages);
                              if (enabled)
                                  mTelvox::PrintTelvoxFax(
                                      id.toInt(), printer, unlimited ? -1 : maxPages);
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
    for (const QString& id : NewRepairedIds(base, kCatchUpKindManual, before)) {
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
    const bool fwdEnabled = mFwdRule::GetFwdRulesEnabled();

    std::vector<CaughtFax> caught;
    if (mFaxCommon::GetDefaultPhoneFax() == kCatchUpPhoneFaxTelvox)
        CatchUpEngine(base, ownName, ownNumber, fwdEnabled, caught);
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

} // namespace mCatchUp
