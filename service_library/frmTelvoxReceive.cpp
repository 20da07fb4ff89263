#include "service_library/frmTelvoxReceive.h"

#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mToldFailures.h"
#include "outside/telvox/TelvoxControl.h"
#include "service_library/mCatchUp.h"
#include "service_library/mCommon.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"

#include <QTimer>
#include <array>

namespace {

using platform::com::DispatchPtr;
using platform::com::Variant;

constexpr std::int32_t kBaseKindTelvox = 2;
constexpr std::int32_t kTelvoxReceiveFolderInbox = 1;
constexpr std::int32_t kFolderSentItems = 2;

// The control whose events are handled, and the sink's cookie there.
struct Hook {
    DispatchPtr ctl;
    std::uint32_t cookie = 0;
    // Counts the times what was left to read again became another's to handle (the events'
    // handling stopped, or the engine ended: its return is caught up whole).
    std::uint64_t generation = 0;
};
Hook& TheHook()
{
    // Never destroyed: a host that releases the receive side from its exit handlers (a static
    // holder of the Init object) must find the hook whole, not already torn down.
    static auto* hook = new Hook;
    return *hook;
}

std::int32_t FaxId(const DispatchPtr& fax)
{
    auto v = fax->Get(10);
    return v ? v->ToInt32().value_or(0) : 0;
}

std::int32_t StatusIdx(const DispatchPtr& fax)
{
    auto v = fax->Get(26);
    return v ? v->ToInt32().value_or(-1) : -1;
}

void Info(const QString& source)
{
    mLogger::LogInfo(source, QString());
}

void Announce(const char* what, const DispatchPtr& fax)
{
    Info(u"->"_qs + QLatin1String(what) + u"(Telvox)");
    mFaxCommon::NotifyFaxConsole(QLatin1String(what) + u',' + QString::number(FaxId(fax)));
}

std::int32_t ArgInt(const std::vector<Variant>& args, std::size_t i)
{
    return i < args.size() ? args[i].ToInt32().value_or(0) : 0;
}

void OnLogAdd(std::int32_t iLog, std::int32_t id, int waitedMs = 0);

// The event's fax is read again later, while the engine keeps its connection: an engine that
// does not answer now (its process stopped, or busy) answers later, and nothing else would
// bring the fax back before this host starts again. An engine that ends meanwhile is caught up
// whole on its return, which drops what waits here.
void ReadAgainLater(std::int32_t iLog, std::int32_t id, int waitedMs)
{
    const int wait = mCommon::EngineRetryWaitMs(waitedMs);
    const std::uint64_t generation = TheHook().generation;
    QTimer::singleShot(wait, [iLog, id, wait, generation] {
        if (TheHook().generation == generation)
            OnLogAdd(iLog, id, wait);
    });
}

void OnLogAdd(std::int32_t iLog, std::int32_t id, int waitedMs)
{
    Info(u"->TelvoxLogAdd(iLog="_qs + QString::number(iLog) + u',' + QString::number(id) + u')');
    const DispatchPtr ctl = TheHook().ctl;
    if (!ctl)
        return;
    auto got = ctl->Call(48, { Variant(id) });
    const DispatchPtr fax = got ? got->ToObject() : nullptr;
    if (!fax) {
        // Never in silence: a received fax left here is not announced. One that the engine
        // does not know any more (deleted meanwhile) has nothing left to announce.
        if (!got) {
            if (waitedMs == 0)
                mLogger::LogWarning(u"frmTelvox.ctl_FaxLogAdd"_qs,
                    u"the engine's fax "_qs + QString::number(id) + u" cannot be read now ("_qs
                        + got.error().description
                        + u"); it is read again when the engine answers"_qs);
            ReadAgainLater(iLog, id, waitedMs);
        } else {
            mLogger::LogWarning(u"frmTelvox.ctl_FaxLogAdd"_qs,
                u"the engine's fax "_qs + QString::number(id)
                    + u" cannot be read: the engine does not know it"_qs);
        }
        return;
    }
    if (waitedMs > 0)
        mLogger::LogInfo(u"frmTelvox.ctl_FaxLogAdd"_qs,
            u"the engine's fax "_qs + QString::number(id) + u" is read now"_qs);
    switch (iLog) {
    case 0:
        frmTelvoxReceive::OnFaxPending(fax);
        break;
    case 1:
        frmTelvoxReceive::OnFaxSending(fax);
        break;
    case 2: {
        const std::int32_t status = StatusIdx(fax);
        if (status != 0)
            mLogger::LogError(status, u"Assert(CompletedFax.LogStatusIDX <> 0) failed"_qs,
                u"frmTelvox.ctl_FaxLogAdd"_qs);
        frmTelvoxReceive::OnFaxSent(fax);
        break;
    }
    case 3:
        frmTelvoxReceive::OnFaxSentFailed(fax);
        break;
    case 4:
        if (StatusIdx(fax) == 0)
            frmTelvoxReceive::OnFaxReceived(fax);
        else
            frmTelvoxReceive::OnFaxReceivedFailed(fax);
        break;
    default:
        break;
    }
}

void OnEvent(const platform::com::EventInfo& e, std::vector<Variant>& args)
{
    switch (e.position) {
    case telvox::kEventFaxLogAdd:
        OnLogAdd(ArgInt(args, 0), ArgInt(args, 1));
        break;
    case telvox::kEventFaxReceived: {
        const QString text = args.empty() ? QString() : args[0].ToText().value_or(QString());
        Info(u"->FaxReceived("_qs + text + u','
            + frmTelvoxReceive::CompletionStatusText(ArgInt(args, 1)) + u')');
        break;
    }
    case telvox::kEventFaxStatus: {
        const QString state = frmTelvoxReceive::FaxStatusText(ArgInt(args, 1));
        mLogger::LogInfo(u"->FaxStatus("_qs + state + u')', state);
        break;
    }
    case telvox::kEventFaxRemove:
        Info(u"->Telvox(Inbox/SentItems).Remove("_qs + QString::number(ArgInt(args, 0)) + u')');
        break;
    case telvox::kEventEngineReconnected:
        // The engine ended and was started again (by a send, say), or took this host's
        // subscription only late: a fax it received before this host heard it again is handled
        // as a host that starts handles it.
        mLogger::LogInfo(u"frmTelvox.EngineReconnected"_qs,
            u"the engine is heard again; what it received meanwhile is caught up"_qs);
        ++TheHook().generation;
        QTimer::singleShot(0, [] { mCatchUp::CatchUp(mCatchUp::Occasion::EngineHeardAgain); });
        break;
    case telvox::kEventEngineLost:
        // What waits to be read again is the catch-up's when the engine is back.
        ++TheHook().generation;
        mCatchUp::StopTrying();
        break;
    default:
        break;
    }
}

// Copies the fax to disk and into the mail store as far as each is switched on; true when
// every switched-on import succeeded.
bool ImportEverywhere(std::int32_t id)
{
    bool ok = true;
    if (mConfig::GetImport2DiskEnabled() && !mTelvox::ImportTelvoxFax2Disk(id))
        ok = false;
    QString name;
    QString number;
    frmTelvoxReceive::GetOwnNameAndNumber(name, number);
    const bool forward = mFwdRule::ForwardsFiledFaxes();
    if (mConfig::GetImport2OutlookEnabled() && mMailFuncs::IsOutlookInstalled()
        && !mTelvox::ImportTelvoxFax2Outlook(id, name, number, forward))
        ok = false;
    return ok;
}

void RecordImportAndAnnounce(std::int32_t id)
{
    const bool recorded = frmTelvoxReceive::ResetBaseTelvoxFax(id, kTelvoxReceiveFolderInbox, 1, 1);
    const QString command = u"OnFaxReceived,"_qs + QString::number(id);
    if (!mFaxCommon::NotifyFaxConsole(command))
        mLogger::LogWarning(u"frmTelvox.OnFaxReceived"_qs,
            u"no tray's window is found: the fax "_qs + QString::number(id)
                + u" is not announced"_qs);
    mFaxCommon::NotifyZedOvizeza(command);
    // A fax that could not be recorded as new is not marked done either: without its record
    // the next import run finds it unrecorded and imports it again.
    if (ImportEverywhere(id) && recorded)
        frmTelvoxReceive::ResetBaseTelvoxFax(id, kTelvoxReceiveFolderInbox, 0, 1);
}

void Autoprint(std::int32_t id)
{
    mCommon::PrintAutomatically([id](const QString& printer, std::int32_t maxPages) {
        return mTelvox::PrintTelvoxFax(id, printer, maxPages);
    });
}

} // namespace

namespace frmTelvoxReceive {

bool Form_Load()
{
    Form_Unload();
    const DispatchPtr ctl = frmTelvox::Instance().ctl();
    if (!ctl)
        return false;
    // Each step on its own: a failing one does not stop the next.
    (void)ctl->Put(28, u"LOG=1 or LOG=2 or LOG=4 or LOG=8 or LOG=16"_qs);
    (void)ctl->Put(31, std::int16_t { 5 });
    auto log = ctl->Get(31);
    auto query = ctl->Get(28);
    mLogger::LogInfo(u"frmTelvox.Form_Load"_qs,
        u"ctl.Log = "_qs + QString::number(log ? log->ToInt32().value_or(0) : 0)
            + u", ctl.LogQuery = \"" + (query ? query->ToText().value_or(QString()) : QString())
            + u'"');
    auto* events = ctl->Events();
    if (!events) {
        mLogger::LogError(0, u"the engine control raises no events"_qs, u"frmTelvox.Form_Load"_qs);
        return false;
    }
    TheHook().ctl = ctl;
    TheHook().cookie = events->Advise(OnEvent);
    return true;
}

void Form_Unload()
{
    Hook& hook = TheHook();
    if (hook.ctl && hook.cookie)
        if (auto* events = hook.ctl->Events())
            events->Unadvise(hook.cookie);
    hook.ctl.reset();
    hook.cookie = 0;
    ++hook.generation;
}

void OnFaxPending(const DispatchPtr& fax)
{
    Announce("OnFaxPending", fax);
}
void OnFaxSending(const DispatchPtr& fax)
{
    Announce("OnFaxSending", fax);
}
void OnFaxSentFailed(const DispatchPtr& fax)
{
    Info(u"->OnFaxSentFailed(Telvox)"_qs);
    // Told once: the tray records it as told when its balloon is on show, and a tray that
    // starts later tells what no tray showed.
    const QString id = QString::number(FaxId(fax));
    if (!mToldFailures::IsTold(id))
        mFaxCommon::NotifyFaxConsole(u"OnFaxSentFailed,"_qs + id);
}
void OnFaxReceivedFailed(const DispatchPtr& fax)
{
    Announce("OnFaxReceivedFailed", fax);
}

void OnFaxReceived(const DispatchPtr& fax)
{
    Info(u"->OnReceived(Telvox)"_qs);
    const std::int32_t id = FaxId(fax);
    if (!mCatchUp::ClaimReceived(u"TV"_qs + QString::number(id))) {
        mLogger::LogInfo(u"frmTelvox.OnFaxReceived"_qs,
            u"the fax "_qs + QString::number(id) + u" was caught up already"_qs);
        return;
    }
    if (mTelvox::RepairTelvoxTiff(id))
        RecordImportAndAnnounce(id);
    else
        mLogger::LogError(0, u"RepairTelvoxTiff failed, skipping import to disk and outlook"_qs,
            u"frmTelvox.OnFaxReceived"_qs);
    Autoprint(id);
}

void OnFaxSent(const DispatchPtr& fax)
{
    Info(u"->OnFaxSent(Telvox)"_qs);
    const std::int32_t id = FaxId(fax);
    mFaxCommon::NotifyFaxConsole(u"OnFaxSent,"_qs + QString::number(id));
    if (ImportEverywhere(id))
        ResetBaseTelvoxFax(id, kFolderSentItems, 0, -1);
}

bool ResetBaseTelvoxFax(
    std::int32_t id, std::int32_t folder, std::int32_t change, std::int32_t fixed)
{
    CBase base;
    if (!base.Init()
        || !base.SetItem(QString::number(id), kBaseKindTelvox, folder, change, {}, fixed)) {
        mLogger::LogError(0, u"the fax "_qs + QString::number(id) + u" was not recorded",
            u"frmTelvox.ResetBaseTelvoxFax"_qs);
        return false;
    }
    return true;
}

void GetOwnNameAndNumber(QString& name, QString& number)
{
    name.clear();
    number.clear();
    UserInfo info;
    if (mFaxCommon::LoadDefaultUserInfo(info)) {
        name = info.FullName;
        number = info.FaxNumber;
    }
}

QString CompletionStatusText(std::int32_t code)
{
    static const std::array<const char*, 28> kTexts = { "Completed",
        "No Command Acknowledgement from Modem", "Unsupported FaxModem", "Error Initializing Modem",
        "Bad FDIS Settings", "Error Setting Local ID", "Error Dialing",
        "Error connecting to Remote fax", "Bad FCSI string", "Error receiving negotiated FDIS",
        "Internal State Error", "Line Busy", "No Dialtone", "Didn't Connect", "User Cancelled",
        "Bad or missing FPTS", "Bad or missing FHNG", "FDCS not found", "General Modem Error",
        "Invalid Fax Files either the rasdl32.dil is missing or the faxfile defined is invalid "
        "format, or non-existent",
        "Incompatible DLL/Server releases", "Modem Command Timeout",
        "No Response to MPS repeated 3 times *(may be resolved by setting flow control on)",
        "No Response to EOP repeated 3 times *(may be resolved by setting flow control on)",
        "Unable to Train with Remote System", "Error Opening/Initializing Port", "Internal error",
        "No Answer" };
    if (code < 0 || code >= static_cast<std::int32_t>(kTexts.size()))
        return u"Unknown, code="_qs + QString::number(code);
    return QString::fromLatin1(kTexts[static_cast<std::size_t>(code)]);
}

QString FaxStatusText(std::int32_t state)
{
    static const std::array<const char*, 25> kNames
        = { "FAXST_ERROR", "FAXST_OK", "FAXST_INIT", "FAXST_WAITFORSEND", "FAXST_SEND_INIT",
              "FAXST_SEND_DIALING", "FAXST_SEND_WAIT_FCON", "FAXST_SEND_FCON",
              "FAXST_SEND_WAIT_FCSI", "FAXST_SEND_FCSI", "FAXST_SEND_WAIT_FDIS", "FAXST_SEND_FDIS",
              "FAXST_SEND_WAIT_CONNECT", "FAXST_SEND_FDCS", "FAXST_SENDING", "FAXST_PAGE_END",
              "FAXST_PORTSHUT", "FAXST_ABORT", "FAXST_COMPLETE", "FAXST_INITRX", "FAXST_WAITFORRX",
              "FAXST_ANSWERING", "FAXST_RX_NEGOTIATE", "FAXST_RXDATA", "FAXST_RX_PAGE_END" };
    if (state < 0 || state >= static_cast<std::int32_t>(kNames.size()))
        return QString::number(state);
    return QString::fromLatin1(kNames[static_cast<std::size_t>(state)]);
}

} // namespace frmTelvoxReceive
