#include "service_library/mCatchUp.h"

#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "import/mImportManual.h"
#include "import/mImportMsfax.h"
#include "import/mImportTelvox.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mToldFailures.h"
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
#include <QTimer>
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

constexpr std::int16_t kEngineLogFailed = 3;
constexpr std::int32_t kUserCancelled = 14;
// The most failures one notice names: a notice is at most 8 KiB.
constexpr qsizetype kIdsANotice = 400;

struct Tries {
    int waitMs = 0; // the last wait; 0 while no try waits
    // Counts the times the tries were stopped or done with: a try of an earlier count is
    // dropped.
    std::uint64_t generation = 0;
};
Tries& TheTries()
{
    // Never destroyed: the receive side may be released from a host's exit handlers.
    static auto* tries = new Tries;
    return *tries;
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

// False when the engine's lists could not be read (it did not answer).
bool CatchUpEngine(CBase& base, const QString& ownName, const QString& ownNumber, bool fwdEnabled,
    std::vector<CaughtFax>& caught)
{
    if (!frmTelvox::Instance().ctl()) {
        mLogger::LogError(0, u"the fax-modem engine cannot be reached"_qs, kCatchUpSource);
        return true;
    }
    const QSet<QString> before = KnownIds(base, kCatchUpKindTelvox);
    bool listed = true;
    mImportTelvox::UpdateBase_Telvox(base, &listed);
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
    return listed;
}

// The record of told failures keeps only those the road still lists as failed; then the
// failures nobody was told of go to the tray, which records each as told once its balloon is
// on show: the fax's own notice for one, the count and their ids for several.
void TellSendFailures(const QSet<QString>& failed, const QStringList& untold)
{
    mToldFailures::KeepOnly(failed);
    if (untold.isEmpty())
        return;
    QStringList notices;
    if (untold.size() == 1) {
        notices << WmCopyDataCommand::kOnFaxSentFailed + u',' + untold.front();
    } else {
        for (qsizetype from = 0; from < untold.size(); from += kIdsANotice) {
            const QStringList ids = untold.mid(from, kIdsANotice);
            notices << WmCopyDataCommand::kOnFaxesSentFailed + u',' + QString::number(ids.size())
                    + u',' + ids.join(u',');
        }
    }
    bool heard = false;
    for (const QString& notice : notices)
        heard = mFaxCommon::NotifyFaxConsole(notice) || heard;
    mLogger::LogInfo(kCatchUpSource,
        QString::number(untold.size())
            + (heard ? u" failed fax(es) no tray was told of go to the tray"_qs
                     : u" failed fax(es) no tray was told of wait for a tray"_qs));
}

// The engine's faxes that failed for good and that no tray heard of are told, once. False when
// the engine's list of them could not be read whole (it did not answer).
bool CatchUpSendFailures(const DispatchPtr& ctl)
{
    auto count = ctl->Put(31, kEngineLogFailed) ? ctl->Get(32)
                                                : std::unexpected(platform::com::ComError {});
    if (!count) {
        mLogger::LogError(0, u"cannot read the engine's failed faxes"_qs, kCatchUpSource);
        return false;
    }
    const QSet<QString> told = mToldFailures::Told();
    QSet<QString> failed;
    QStringList untold;
    for (std::int32_t i = 0; i < count->ToInt32().value_or(0); ++i) {
        auto id = ctl->Get(63, { Variant(i) });
        if (!id || !id->ToInt32()) {
            // Nothing is forgotten or told from a list read by half.
            mLogger::LogError(0, u"cannot read the engine's failed faxes whole"_qs, kCatchUpSource);
            return false;
        }
        const QString faxId = QString::number(*id->ToInt32());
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
    TellSendFailures(failed, untold);
    return true;
}

// The fax service's jobs that failed for good and that no tray heard of are told, once.
void CatchUpFaxServiceSendFailures()
{
    const auto ids = mMSFax::FailedJobIds();
    if (!ids) {
        mLogger::LogError(
            0, u"cannot read the fax service's failed faxes: "_qs + ids.error(), kCatchUpSource);
        return;
    }
    const QSet<QString> told = mToldFailures::Told();
    QStringList untold;
    for (const QString& id : *ids)
        if (!told.contains(id) && !untold.contains(id))
            untold << id;
    TellSendFailures(QSet<QString>(ids->begin(), ids->end()), untold);
}

// The engine answers now: a quiet question, so that a try while it still does not answer adds
// nothing to the log.
bool EngineAnswers()
{
    const DispatchPtr ctl = frmTelvox::Instance().ctl();
    return ctl && ctl->Get(30).has_value();
}

// What the catch-up's line says of the faxes it found, by its occasion: at a start nobody can
// tell whether a host ran (and did not hear them), so both are said.
QString CaughtUpText(std::size_t count, std::size_t byHand, mCatchUp::Occasion occasion)
{
    const QString faxes = QString::number(count) + u" fax(es) received "_qs;
    if (occasion == mCatchUp::Occasion::HostStarts)
        return faxes + u"that no host had handled: none ran, or it did not hear them"_qs;
    QString text = faxes
        + u"that this host had not heard of: it did not hear the fax engine meanwhile (it had "
          u"ended, or did not take this host's subscription)"_qs;
    if (byHand > 0)
        text
            += u"; "_qs + QString::number(byHand) + u" of them by hand, which no host had filed"_qs;
    return text;
}

// A catch-up the engine did not answer tries again later, while this host's receive side stays.
void TryAgainLater(mCatchUp::Occasion occasion)
{
    Tries& tries = TheTries();
    if (tries.waitMs == 0)
        mLogger::LogWarning(kCatchUpSource,
            u"the engine did not answer: what came meanwhile is caught up once it answers"_qs);
    tries.waitMs = mCommon::EngineRetryWaitMs(tries.waitMs);
    const std::uint64_t generation = ++tries.generation;
    QTimer::singleShot(tries.waitMs, [generation, occasion] {
        if (TheTries().generation != generation)
            return;
        if (!EngineAnswers()) {
            TryAgainLater(occasion);
            return;
        }
        mLogger::LogInfo(kCatchUpSource, u"the engine answers: the catch-up is tried again"_qs);
        mCatchUp::CatchUp(occasion);
    });
}

void CatchUpFaxService(
    CBase& base, const mImportSteps::Identity& identity, std::vector<CaughtFax>& caught)
{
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

std::int32_t CatchUp(Occasion occasion)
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
    const bool engine = mFaxCommon::GetDefaultPhoneFax() == kCatchUpPhoneFaxTelvox;
    // A machine without the fax service received and sent nothing through it.
    const bool faxService
        = !engine && platform::com::ClassIdFromProgId(u"FAXCOMEX.faxServer"_qs).has_value();
    bool answered = true;
    if (engine)
        answered = CatchUpEngine(base, ownName, ownNumber, fwdEnabled, caught);
    else if (faxService)
        CatchUpFaxService(base, { ownName, ownNumber, fwdEnabled }, caught);
    const std::size_t phone = caught.size();
    CatchUpManual(base, ownName, ownNumber, fwdEnabled, caught);

    if (caught.size() == 1) {
        mFaxCommon::NotifyFaxConsole(caught.front().notice);
        mFaxCommon::NotifyZedOvizeza(caught.front().notice);
    } else if (caught.size() > 1) {
        // One balloon with the count instead of a row of them.
        mFaxCommon::NotifyFaxConsole(
            WmCopyDataCommand::kOnFaxesReceived + u',' + QString::number(caught.size()));
    }
    if (const DispatchPtr ctl = frmTelvox::Instance().ctl(); ctl && engine) {
        answered = CatchUpSendFailures(ctl) && answered;
        (void)ctl->Put(31, std::int16_t { 5 });
    } else if (faxService) {
        CatchUpFaxServiceSendFailures();
    }
    for (const CaughtFax& fax : caught)
        fax.print();
    mLogger::LogInfo(kCatchUpSource, CaughtUpText(caught.size(), caught.size() - phone, occasion));
    // What the engine did not give now is asked for again; a whole catch-up ends the tries.
    if (answered)
        StopTrying();
    else
        TryAgainLater(occasion);
    return static_cast<std::int32_t>(caught.size());
}

void StopTrying()
{
    ++TheTries().generation;
    TheTries().waitMs = 0;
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
