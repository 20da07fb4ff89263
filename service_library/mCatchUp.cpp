#include "service_library/mCatchUp.h"

#include "foundation/CWinReg.h"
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
#include <algorithm>
#include <functional>
#include <vector>

namespace {

using platform::com::DispatchPtr;
using platform::com::Variant;

constexpr std::int32_t kCatchUpPhoneFaxTelvox = 4;
constexpr std::int32_t kCatchUpKindTelvox = 2;
constexpr std::int32_t kCatchUpKindManual = 4;
constexpr std::int32_t kCatchUpFolderInbox = 1;

const QString kCatchUpSource = QStringLiteral("mCatchUp.CatchUp");

// Where the engine's failures a tray was told of are kept: their ids, joined by ",".
const QString kTelvoxSettingsKey = QStringLiteral("Software\\Korvane\\QvilOffice\\Telvox");
const QString kToldFailuresValue = QStringLiteral("SendFailuresTold");
constexpr std::int16_t kEngineLogFailed = 3;
constexpr std::int32_t kUserCancelled = 14;

QSet<std::int32_t> ToldFailures()
{
    CWinReg reg;
    QSet<std::int32_t> told;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kTelvoxSettingsKey))
        return told;
    for (const QString& id : reg.GetLongString(kToldFailuresValue).split(u',', Qt::SkipEmptyParts))
        told.insert(id.toInt());
    return told;
}

void StoreToldFailures(const QSet<std::int32_t>& told)
{
    QList<std::int32_t> ids(told.begin(), told.end());
    std::sort(ids.begin(), ids.end());
    QStringList texts;
    for (const std::int32_t id : ids)
        texts << QString::number(id);
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kTelvoxSettingsKey, true)
        || !reg.SetString(kToldFailuresValue, texts.join(u',')))
        mLogger::LogError(0,
            u"the failed faxes the tray was told of cannot be recorded: they may be told again"_qs,
            QStringLiteral("mCatchUp.SendFailuresTold"));
}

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
                                      return mTelvox::PrintTelvoxFax(id.toInt(), printer, pages);
                                  });
                          } });
    }
}

// The engine's faxes that failed for good and that no tray heard of are told, once; the record
// keeps only the failures the engine still lists.
void CatchUpSendFailures(const DispatchPtr& ctl)
{
    auto count = ctl->Put(31, kEngineLogFailed) ? ctl->Get(32)
                                                : std::unexpected(platform::com::ComError {});
    if (!count) {
        mLogger::LogError(0, u"cannot read the engine's failed faxes"_qs, kCatchUpSource);
        return;
    }
    const QSet<std::int32_t> told = ToldFailures();
    QSet<std::int32_t> failed;
    QList<std::int32_t> untold;
    for (std::int32_t i = 0; i < count->ToInt32().value_or(0); ++i) {
        auto id = ctl->Get(63, { Variant(i) });
        if (!id || !id->ToInt32())
            return; // nothing is recorded from a list read by half
        const std::int32_t faxId = *id->ToInt32();
        failed.insert(faxId);
        if (told.contains(faxId))
            continue;
        auto fax = ctl->Call(48, { *id });
        const DispatchPtr object = fax ? fax->ToObject() : nullptr;
        auto status = object ? object->Get(26) : std::unexpected(platform::com::ComError {});
        if (status && status->ToInt32().value_or(0) == kUserCancelled)
            continue; // the user stopped it
        untold << faxId;
    }
    QString notice;
    if (untold.size() == 1)
        notice = WmCopyDataCommand::kOnFaxSentFailed + u',' + QString::number(untold.front());
    else if (untold.size() > 1)
        notice = WmCopyDataCommand::kOnFaxesSentFailed + u',' + QString::number(untold.size());
    // Those nobody heard of are told by a tray that starts later.
    if (!notice.isEmpty() && !mFaxCommon::NotifyFaxConsole(notice))
        failed.subtract(QSet<std::int32_t>(untold.begin(), untold.end()));
    else if (!untold.isEmpty())
        mLogger::LogInfo(kCatchUpSource,
            QString::number(untold.size()) + u" failed fax(es) no tray was told of"_qs);
    if (failed != told)
        StoreToldFailures(failed);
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
                                      QString failure;
                                      mMSFax::PrintMsfaxInboxFax(id, printer, pages, &failure);
                                      if (!failure.isEmpty())
                                          mCommon::TellNotPrinted(printer, failure, QString());
                                      return QList<mTelvox::StartedPrint>();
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
    if (const DispatchPtr ctl = frmTelvox::Instance().ctl();
        ctl && mFaxCommon::GetDefaultPhoneFax() == kCatchUpPhoneFaxTelvox) {
        CatchUpSendFailures(ctl);
        (void)ctl->Put(31, std::int16_t { 5 });
    }
    for (const CaughtFax& fax : caught)
        fax.print();
    mLogger::LogInfo(
        kCatchUpSource, QString::number(caught.size()) + u" fax(es) received while no host ran"_qs);
    return static_cast<std::int32_t>(caught.size());
}

bool IsSendFailureTold(std::int32_t id)
{
    return ToldFailures().contains(id);
}

void SendFailuresTold(const QList<std::int32_t>& ids)
{
    QSet<std::int32_t> told = ToldFailures();
    const qsizetype before = told.size();
    told.unite(QSet<std::int32_t>(ids.begin(), ids.end()));
    if (told.size() != before)
        StoreToldFailures(told);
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
