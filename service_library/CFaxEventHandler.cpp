#include "service_library/CFaxEventHandler.h"

#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mToldFailures.h"
#include "platform/forms/Dialogs.h"
#include "service_library/mCatchUp.h"
#include "service_library/mCommon.h"
#include "transports/mMSFax.h"

namespace {

using platform::com::InvokeKind;
using platform::com::Variant;

const QString kInit = QStringLiteral("CFaxEventHandlerXP::InitHandlers");
// The server object's event interface: the two archive events by name.
const QString kIncomingAdded = QStringLiteral("OnIncomingMessageAdded");
const QString kOutgoingAdded = QStringLiteral("OnOutgoingMessageAdded");
const QString kOutgoingJobChanged = QStringLiteral("OnOutgoingJobChanged");
constexpr std::int32_t kEventMask = 98; // outgoing queue, incoming and outgoing archives

void ErrorBox(const char* key)
{
    mSetWindowStyle::MsgBoxEx(
        Lang().Item(QString::fromLatin1(key)), platform::forms::kMbIconCritical, QString(), 0);
}

platform::com::InvokeResult Call(
    const platform::com::DispatchPtr& o, const char* name, std::vector<Variant> args)
{
    return o->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args);
}

constexpr std::int32_t kBaseKindXP = 0;
constexpr std::int32_t kBaseFolderInbox = 1;
constexpr std::int32_t kBaseFolderSentItems = 2;

// The message's record in the fax record base, so that a tray starting later knows the fax was
// handled and the import run completes what was not; false, logged, when it was not written.
bool RecordMessage(
    const QString& messageId, std::int32_t folder, std::int32_t change, const QString& source)
{
    CBase base;
    if (!base.Init() || !base.SetItem(messageId, kBaseKindXP, folder, change, QString(), -1)) {
        mLogger::LogError(0, u"the fax "_qs + messageId + u" was not recorded"_qs, source);
        return false;
    }
    return true;
}

// The status a job's change event gives (its third argument, the job's status object); nothing
// when the event carries none.
std::optional<std::int32_t> JobStatusOf(std::vector<Variant>& args)
{
    const platform::com::DispatchPtr jobStatus = args.size() > 2 ? args[2].ToObject() : nullptr;
    if (!jobStatus)
        return std::nullopt;
    std::vector<Variant> none;
    const auto status = jobStatus->InvokeByName(u"Status"_qs, InvokeKind::PropertyGet, none);
    if (!status || !status->ToInt32())
        return std::nullopt;
    return *status->ToInt32();
}

} // namespace

CFaxEventHandler::CFaxEventHandler()
{
    InitHandlers();
}

CFaxEventHandler::~CFaxEventHandler()
{
    Done();
}

void CFaxEventHandler::InitHandlers()
{
    mLogger::LogInfo(QStringLiteral("EventHandler.Init"),
        QStringLiteral("service_library_%1.%2.%3")
            .arg(QVIL_VERSION_MAJOR)
            .arg(QVIL_VERSION_MINOR)
            .arg(QVIL_VERSION_PATCH));
    auto server = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxServer"));
    if (!server) {
        ErrorBox("LID_CANT_CREATE_FAXSERVER");
        mLogger::LogError(server.error().code, server.error().description, kInit);
        return;
    }
    if (auto connected = Call(*server, "Connect", { QString() }); !connected) {
        ErrorBox("LID_CANT_CONNECTTO_FAXSERVER");
        mLogger::LogError(connected.error().code, connected.error().description, kInit);
        return;
    }
    m_oFaxEvents = *server;
    if (auto* events = m_oFaxEvents->Events()) {
        m_cookie
            = events->Advise([this](const platform::com::EventInfo& e, std::vector<Variant>& args) {
                  const QString id
                      = args.size() > 1 ? args[1].ToText().value_or(QString()) : QString();
                  if (e.name == kIncomingAdded)
                      oFaxEvents_OnIncomingMessageAdded(id);
                  else if (e.name == kOutgoingAdded)
                      oFaxEvents_OnOutgoingMessageAdded(id);
                  else if (e.name == kOutgoingJobChanged)
                      oFaxEvents_OnOutgoingJobChanged(id, JobStatusOf(args));
              });
    }
    if (auto listening = Call(m_oFaxEvents, "ListenToServerEvents", { kEventMask }); !listening)
        mLogger::LogError(listening.error().code,
            QStringLiteral("FaxServer.ListenToServerEvents failed, autoprint incomes will not work")
                + listening.error().description,
            kInit);
}

void CFaxEventHandler::Done()
{
    mLogger::LogInfo(QStringLiteral("EventHandler.Done"), QString());
    if (!m_oFaxEvents)
        return;
    (void)Call(m_oFaxEvents, "ListenToServerEvents", { std::int32_t { 0 } });
    (void)Call(m_oFaxEvents, "Disconnect", {});
    if (auto* events = m_oFaxEvents->Events())
        events->Unadvise(m_cookie);
    m_oFaxEvents.reset();
}

void CFaxEventHandler::GetOwnNameAndNumber(QString& name, QString& number)
{
    UserInfo info;
    if (mFaxCommon::LoadDefaultUserInfo(info)) {
        name = info.FullName;
        number = info.FaxNumber;
    }
}

// The import and print operations catch and log their own failures, so a failed import never
// keeps the next step from running.
void CFaxEventHandler::oFaxEvents_OnIncomingMessageAdded(const QString& messageId)
{
    const QString source = QStringLiteral("CFaxEventHandlerXP::OnIncomingMessageAdded");
    try {
        mLogger::LogInfo(source, QString());
        if (!mCatchUp::ClaimReceived(u"XP"_qs + messageId)) {
            mLogger::LogInfo(source, u"the fax "_qs + messageId + u" was caught up already"_qs);
            return;
        }
        const bool recorded = RecordMessage(messageId, kBaseFolderInbox, 1, source);
        const QString command = u"OnFaxReceived," + messageId;
        mFaxCommon::NotifyFaxConsole(command);
        mFaxCommon::NotifyZedOvizeza(command);
        bool imported = true;
        if (mConfig::GetImport2DiskEnabled() && !mMSFax::ImportMsfaxInboxFax2Disk(messageId))
            imported = false;
        QString name;
        QString number;
        GetOwnNameAndNumber(name, number);
        const bool forward = mFwdRule::ForwardsFiledFaxes();
        if (mConfig::GetImport2OutlookEnabled() && mMailFuncs::IsOutlookInstalled()
            && !mMSFax::ImportMsfaxInboxFax2Outlook(messageId, name, number, forward))
            imported = false;
        if (imported && recorded)
            RecordMessage(messageId, kBaseFolderInbox, 0, source);
        mCommon::PrintAutomatically([&](const QString& printer, std::int32_t maxPages) {
            QString failure;
            mMSFax::PrintMsfaxInboxFax(messageId, printer, maxPages, &failure);
            if (!failure.isEmpty())
                mCommon::TellNotPrinted(printer, failure, QString());
            return QList<mTelvox::StartedPrint>();
        });
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), source);
    }
}

void CFaxEventHandler::oFaxEvents_OnOutgoingMessageAdded(const QString& messageId)
{
    const QString source = QStringLiteral("CFaxEventHandlerXP::OnOutgoingMessageAdded");
    try {
        mLogger::LogInfo(source, QString());
        mFaxCommon::NotifyFaxConsole(u"OnFaxSent," + messageId);
        bool imported = true;
        if (mConfig::GetImport2DiskEnabled() && !mMSFax::ImportMsfaxSentFax2Disk(messageId))
            imported = false;
        QString name;
        QString number;
        GetOwnNameAndNumber(name, number);
        if (mConfig::GetImport2OutlookEnabled() && mMailFuncs::IsOutlookInstalled()
            && !mMSFax::ImportMsfaxSentFax2Outlook(messageId, name, number))
            imported = false;
        // Unrecorded, a sent fax whose import failed is taken up by the next import run.
        if (imported)
            RecordMessage(messageId, kBaseFolderSentItems, 0, source);
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), source);
    }
}

// A job that failed for good is told while the tray runs, as the engine's failures are: the tray
// records it as told once its balloon is on show, and the next tray's catch-up tells only what
// no tray showed. A failed job queued again under its id (restarted) is news again when it fails.
void CFaxEventHandler::oFaxEvents_OnOutgoingJobChanged(
    const QString& jobId, std::optional<std::int32_t> status)
{
    const QString source = QStringLiteral("CFaxEventHandlerXP::OnOutgoingJobChanged");
    try {
        bool failed = false;
        if (status) {
            // What the job changed to, not what it is now: a restarted job may have failed again.
            failed = mMSFax::FailedForGood(*status);
        } else if (const auto job = mMSFax::FindOutgoingJob(jobId)) {
            failed = job->failed;
        } else {
            // Sent, cancelled or deleted meanwhile: nothing of it fails.
            mLogger::LogInfo(
                source, u"the job "_qs + jobId + u" cannot be read: "_qs + job.error());
            return;
        }
        if (!failed) {
            if (mToldFailures::IsTold(jobId))
                mToldFailures::Forget(jobId);
            return;
        }
        mLogger::LogInfo(source, u"the job "_qs + jobId + u" failed"_qs);
        if (!mToldFailures::IsTold(jobId))
            mFaxCommon::NotifyFaxConsole(u"OnFaxSentFailed,"_qs + jobId);
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), source);
    }
}
