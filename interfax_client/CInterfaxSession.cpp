#include "interfax_client/CInterfaxSession.h"

#include "interfax_client/CInterfaxRequestManager.h"
#include "interfax_client/mMain.h"

#include <QTimer>

namespace {

constexpr std::int32_t kPageSize = 100;
constexpr std::int32_t kNoTransaction = 999999999;
constexpr std::int32_t kWrongPassword = -1003;
const QString kReloadInbounds = QStringLiteral("ReloadInbounds");
const QString kReloadOutbounds = QStringLiteral("ReloadOutbounds");

SoapResult<std::int32_t> NoClient()
{
    return std::unexpected(
        platform::com::ComError { 91, QStringLiteral("Object variable not set") });
}

} // namespace

CInterfaxSession::CInterfaxSession() = default;

CInterfaxSession::~CInterfaxSession()
{
    Done();
}

void CInterfaxSession::Init(const QString& username, const QString& password,
    std::shared_ptr<CInterfaxOutboundLib> outbound, std::shared_ptr<CInterfaxInboundLib> inbound)
{
    Done();
    m_outbound = std::move(outbound);
    m_inbound = std::move(inbound);
    m_requestManager = std::make_unique<CInterfaxRequestManager>();
    m_requestManager->OnTask = [this](const QString& task) {
        if (task == kReloadOutbounds)
            Outbound_ReloadFaxes();
        else if (task == kReloadInbounds)
            Inbound_ReloadFaxes();
    };
    m_username = username;
    m_password = password;
    m_lastTransactionId = kNoTransaction;
    m_reloadInboundStage = 0;
    m_reloadTimeout = 0;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(1000);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { OnTimer(); });
}

void CInterfaxSession::Done()
{
    m_timer.reset();
    m_reloadTimeout = 0;
    m_outbound.reset();
    m_inbound.reset();
    m_outboundFaxes.Clear();
    m_inboundFaxes.Clear();
    m_requestManager.reset();
    m_username.clear();
    m_password.clear();
}

bool CInterfaxSession::TimerEnabled() const
{
    return m_timer && m_timer->isActive();
}

void CInterfaxSession::Queue(const QString& task)
{
    m_requestManager->AddTask(task);
    if (m_timer)
        m_timer->start();
}

bool CInterfaxSession::AskPassword()
{
    m_password.clear();
    if (NeedPassword)
        NeedPassword();
    return !m_password.isEmpty();
}

void CInterfaxSession::OnTimer()
{
    if (!m_requestManager)
        return;
    m_requestManager->OnTimer();
    if (m_requestManager && m_requestManager->TaskCount() == 0 && m_timer)
        m_timer->stop();
    if (m_requestManager)
        m_reloadTimeout = m_requestManager->GetLastTaskTimeout();
}

void CInterfaxSession::Inbound_ReloadFaxes()
{
    if (!m_requestManager)
        return;
    if (m_requestManager->GetNextRequestTimeout() > 0
        && m_requestManager->FindTask(kReloadInbounds))
        return;
    const WorkerResult r = InboundWorker();
    if (!(r.ok && r.delayed))
        m_reloadInboundStage = 0;
    if (OnReloadInboundFaxes)
        OnReloadInboundFaxes(r.ok, r.received, !r.delayed);
}

CInterfaxSession::WorkerResult CInterfaxSession::InboundWorker()
{
    static const QString kSource = QStringLiteral("CInterfaxSession.Inbound_ReloadFaxes_");
    WorkerResult r;
    mMain::ClearLastFault();
    if (!m_inbound) {
        mMain::LogError(91, QStringLiteral("Object variable not set"), kSource);
        return r;
    }
    while (true) {
        if (m_requestManager->GetNextRequestTimeout() > 0) {
            Queue(kReloadInbounds);
            r.ok = r.delayed = true;
            return r;
        }
        const bool all = m_reloadInboundStage == 0;
        platform::com::Variant items;
        std::int32_t count = 0;
        auto code = m_inbound->GetList(m_username, m_password,
            all ? QStringLiteral("AllMessages") : QStringLiteral("NewMessages"), kPageSize, items,
            count);
        if (!code) {
            mMain::LogError(code.error().code, code.error().description, kSource);
            return r;
        }
        if (*code == kWrongPassword) {
            if (!AskPassword())
                return r;
            continue;
        }
        if (*code != 0) {
            mMain::LogError(
                *code, m_inbound->GetErrDesc(*code), kSource + QStringLiteral(".GetList"));
            return r;
        }
        m_requestManager->RequestDone();
        if (count == 0) {
            if (all)
                m_inboundFaxes.Clear();
            r.ok = true;
            return r;
        }
        mInterfaxUtils::ParseInterfaxInboundFaxes(items, m_inboundFaxes);
        r.received += count;
        if (!all || count < kPageSize) {
            r.ok = true;
            return r;
        }
        m_reloadInboundStage = 1;
    }
}

void CInterfaxSession::Inbound_CancelReloadFaxes()
{
    if (m_requestManager)
        m_requestManager->RemoveTasks(kReloadInbounds);
}

void CInterfaxSession::Outbound_ReloadFaxes()
{
    if (!m_requestManager)
        return;
    if (m_requestManager->GetNextRequestTimeout() > 0
        && m_requestManager->FindTask(kReloadOutbounds))
        return;
    const WorkerResult r = OutboundWorker();
    if (!(r.ok && r.delayed))
        m_lastTransactionId = kNoTransaction;
    if (OnReloadOutboundFaxes)
        OnReloadOutboundFaxes(r.ok, r.received, !r.delayed);
}

CInterfaxSession::WorkerResult CInterfaxSession::OutboundWorker()
{
    static const QString kSource = QStringLiteral("CInterfaxSession.Outbound_ReloadFaxes_");
    WorkerResult r;
    mMain::ClearLastFault();
    if (!m_outbound) {
        mMain::LogError(91, QStringLiteral("Object variable not set"), kSource);
        return r;
    }
    while (true) {
        if (m_requestManager->GetNextRequestTimeout() > 0) {
            Queue(kReloadOutbounds);
            r.ok = r.delayed = true;
            return r;
        }
        std::int32_t total = 0;
        std::int32_t size = 0;
        std::int32_t result = 0;
        auto items = m_outbound->FaxStatusEx(
            m_username, m_password, m_lastTransactionId, kPageSize, total, size, result);
        if (!items) {
            mMain::LogError(items.error().code, items.error().description, kSource);
            return r;
        }
        if (result == kWrongPassword) {
            if (!AskPassword())
                return r;
            continue;
        }
        if (result != 0) {
            mMain::LogError(
                result, m_outbound->GetErrDesc(result), kSource + QStringLiteral(".FaxStatusEx"));
            return r;
        }
        m_requestManager->RequestDone();
        std::int32_t minId = kNoTransaction;
        mInterfaxUtils::ParseInterfaxOutboundFaxes(*items, m_outboundFaxes, minId);
        r.received += size;
        if (size < kPageSize || size == total) {
            r.ok = true;
            return r;
        }
        // A full page must move the position down; otherwise the next request would ask for
        // the same page again, for ever.
        if (minId == kNoTransaction || minId > m_lastTransactionId) {
            mMain::LogWarning(kSource,
                QStringLiteral("a full page from %1 moved the position to %2; reload ended")
                    .arg(m_lastTransactionId)
                    .arg(minId),
                0);
            r.ok = true;
            return r;
        }
        m_lastTransactionId = minId - 1;
    }
}

void CInterfaxSession::Outbound_CancelReloadFaxes()
{
    if (m_requestManager)
        m_requestManager->RemoveTasks(kReloadOutbounds);
}

QString CInterfaxSession::Inbound_GetErrDesc(std::int32_t code) const
{
    return m_inbound ? m_inbound->GetErrDesc(code) : QString();
}

QString CInterfaxSession::Outbound_GetErrDesc(std::int32_t code) const
{
    return m_outbound ? m_outbound->GetErrDesc(code) : QString();
}

SoapResult<std::int32_t> CInterfaxSession::Inbound_GetImageChunk(std::int32_t messageId,
    bool markAsRead, std::int32_t chunkSize, std::int32_t from, QByteArray& bytes)
{
    if (!m_inbound)
        return NoClient();
    return m_inbound->GetImageChunk(
        m_username, m_password, messageId, markAsRead, chunkSize, from, bytes);
}

SoapResult<std::int32_t> CInterfaxSession::Inbound_MarkMessage(bool read, std::int32_t messageId)
{
    if (!m_inbound)
        return NoClient();
    return m_inbound->MarkMessage(m_username, m_password, read, messageId);
}

SoapResult<std::int32_t> CInterfaxSession::Outbound_GetFaxImage(
    std::int32_t transactionId, QByteArray& image)
{
    if (!m_outbound)
        return NoClient();
    return m_outbound->GetFaxImage(m_username, m_password, transactionId, image);
}

SoapResult<std::int32_t> CInterfaxSession::Outbound_ReSendFax(
    std::int32_t transactionId, const QString& faxNumber)
{
    if (!m_outbound)
        return NoClient();
    return m_outbound->ReSendFax(m_username, m_password, transactionId, faxNumber);
}

SoapResult<QString> CInterfaxSession::Outbound_GetSupportedFileTypes()
{
    if (!m_outbound)
        return std::unexpected(NoClient().error());
    return m_outbound->GetSupportedFileTypes();
}

SoapResult<bool> CInterfaxSession::Outbound_IsSupportedFileType(const QString& fileType)
{
    if (!m_outbound)
        return std::unexpected(NoClient().error());
    return m_outbound->IsSupportedFileType(fileType);
}

SoapResult<std::int32_t> CInterfaxSession::Outbound_StartFileUpload(QString& sessionId)
{
    if (!m_outbound)
        return NoClient();
    return m_outbound->StartFileUpload(m_username, m_password, sessionId);
}

SoapResult<std::int32_t> CInterfaxSession::Outbound_UploadFileChunk(
    const QString& sessionId, const QByteArray& chunk, bool isLast)
{
    if (!m_outbound)
        return NoClient();
    return m_outbound->UploadFileChunk(sessionId, chunk, isLast);
}

SoapResult<std::int32_t> CInterfaxSession::Outbound_CancelFileUpload(const QString& sessionId)
{
    if (!m_outbound)
        return NoClient();
    return m_outbound->CancelFileUpload(sessionId);
}

SoapResult<std::int32_t> CInterfaxSession::Outbound_SendfaxEx_2(
    const CInterfaxOutboundLib::SendArgs& args)
{
    if (!m_outbound)
        return NoClient();
    return m_outbound->SendfaxEx_2(m_username, m_password, args);
}

SoapResult<std::int32_t> CInterfaxSession::Outbound_CheckPassword()
{
    QByteArray scratch;
    auto code = Outbound_GetFaxImage(999999999, scratch);
    if (!code)
        return code;
    if (*code == -1005)
        return 1;
    if (*code == kWrongPassword)
        return 0;
    return code;
}
