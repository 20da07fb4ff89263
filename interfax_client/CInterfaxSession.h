#pragma once

#include "interfax_client/CInterfaxFaxes.h"
#include "interfax_client/CInterfaxServiceLib.h"

#include <QString>
#include <functional>
#include <memory>

class CInterfaxRequestManager;
class QTimer;

/// One signed-in account inside a CWebrelay: its two fax lists, reloaded page by page under the
/// request throttle (a throttled reload goes on from a 1000 ms timer), and the service's other
/// operations with the account's credentials added.
class CInterfaxSession {
public:
    CInterfaxSession();
    ~CInterfaxSession();
    CInterfaxSession(const CInterfaxSession&) = delete;
    CInterfaxSession& operator=(const CInterfaxSession&) = delete;

    /// Events, raised on the calling thread inside a reload or a timer tick.
    std::function<void(bool ok, std::int32_t reloaded, bool lastEvent)> OnReloadInboundFaxes;
    std::function<void(bool ok, std::int32_t reloaded, bool lastEvent)> OnReloadOutboundFaxes;
    /// The service refused the password (now empty); set Password to retry.
    std::function<void()> NeedPassword;

    void Init(const QString& username, const QString& password,
        std::shared_ptr<CInterfaxOutboundLib> outbound,
        std::shared_ptr<CInterfaxInboundLib> inbound);
    void Done();

    const CInterfaxOutboundFaxes& Outbound_Faxes() const { return m_outboundFaxes; }
    const CInterfaxInboundFaxes& Inbound_Faxes() const { return m_inboundFaxes; }
    QString Username() const { return m_username; }
    QString Password() const { return m_password; }
    void SetPassword(const QString& password) { m_password = password; }
    std::int32_t ReloadTimeout() const { return m_reloadTimeout; }
    CInterfaxRequestManager& RequestManager() { return *m_requestManager; }
    /// The timer that continues waiting reloads (tests tick it by hand with OnTimer).
    bool TimerEnabled() const;

    QString Inbound_GetErrDesc(std::int32_t code) const;
    SoapResult<std::int32_t> Inbound_GetImageChunk(std::int32_t messageId, bool markAsRead,
        std::int32_t chunkSize, std::int32_t from, QByteArray& bytes);
    void Inbound_ReloadFaxes();
    void Inbound_CancelReloadFaxes();
    SoapResult<std::int32_t> Inbound_MarkMessage(bool read, std::int32_t messageId);
    QString Outbound_GetErrDesc(std::int32_t code) const;
    void Outbound_ReloadFaxes();
    void Outbound_CancelReloadFaxes();
    SoapResult<std::int32_t> Outbound_GetFaxImage(std::int32_t transactionId, QByteArray& image);
    SoapResult<std::int32_t> Outbound_ReSendFax(
        std::int32_t transactionId, const QString& faxNumber);
    SoapResult<QString> Outbound_GetSupportedFileTypes();
    SoapResult<bool> Outbound_IsSupportedFileType(const QString& fileType);
    SoapResult<std::int32_t> Outbound_StartFileUpload(QString& sessionId);
    SoapResult<std::int32_t> Outbound_UploadFileChunk(
        const QString& sessionId, const QByteArray& chunk, bool isLast);
    SoapResult<std::int32_t> Outbound_CancelFileUpload(const QString& sessionId);
    SoapResult<std::int32_t> Outbound_SendfaxEx_2(const CInterfaxOutboundLib::SendArgs& args);
    /// 1 password accepted, 0 rejected, else a code of the service.
    SoapResult<std::int32_t> Outbound_CheckPassword();

    /// One timer tick: runs the due tasks, stops the timer when none is left.
    void OnTimer();

private:
    struct WorkerResult {
        bool ok = false;
        std::int32_t received = 0;
        bool delayed = false;
    };
    WorkerResult InboundWorker();
    WorkerResult OutboundWorker();
    bool AskPassword();
    void Queue(const QString& task);

    std::unique_ptr<CInterfaxRequestManager> m_requestManager;
    std::shared_ptr<CInterfaxOutboundLib> m_outbound;
    std::shared_ptr<CInterfaxInboundLib> m_inbound;
    CInterfaxOutboundFaxes m_outboundFaxes;
    CInterfaxInboundFaxes m_inboundFaxes;
    std::unique_ptr<QTimer> m_timer;
    QString m_username;
    QString m_password;
    std::int32_t m_reloadInboundStage = 0;
    std::int32_t m_lastTransactionId = 999999999;
    std::int32_t m_reloadTimeout = 0;
};
