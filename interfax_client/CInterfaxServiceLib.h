#pragma once

#include "platform/com/Com.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <expected>
#include <span>

/// The library's two service proxies over the platform's SOAP client. Each call sends its
/// arguments in the service's order and gives the answer, or the SOAP client's error (a
/// connection failure, an HTTP error, a fault, an answer that does not convert).
template <typename T> using SoapResult = std::expected<T, platform::com::ComError>;

/// The host of the service for a scheme: HKEY_LOCAL_MACHINE "Software\Korvane\QvilOffice"
/// "InterfaxHost" (http) or "InterfaxSecureHost" (https).
QString InterfaxServiceHost(bool https);

class CInterfaxServiceLib {
public:
    virtual ~CInterfaxServiceLib() = default;
    bool Initialized() const { return m_client != nullptr; }
    bool Https() const { return m_https; }
    /// Creates the SOAP client by its ProgID and loads it from the service's description; the
    /// error when either fails (Initialized stays false).
    SoapResult<void> Init(bool https);
    void Done() { m_client.reset(); }
    /// The user text for one of the service's result codes: the code and its own text, or the
    /// code alone when it has none (not listed, or no text in the language file).
    QString GetErrDesc(std::int32_t code) const;

protected:
    CInterfaxServiceLib(const char* path, const char* keyPrefix)
        : m_path(path)
        , m_keyPrefix(keyPrefix)
    {
    }
    SoapResult<platform::com::Variant> Call(
        const char* op, std::vector<platform::com::Variant>& args);
    virtual bool HasOwnText(std::int32_t code) const = 0;

private:
    const char* m_path;
    const char* m_keyPrefix;
    platform::com::DispatchPtr m_client;
    bool m_https = false;
};

class CInterfaxInboundLib : public CInterfaxServiceLib {
public:
    /// The texts of the codes are this prefix and the code's digits without the minus sign.
    static constexpr const char* kErrKeyPrefix = "LID_INBOUND_ERR_";
    /// The result codes that have a text of their own.
    static std::span<const std::int32_t> OwnTextCodes();

    CInterfaxInboundLib()
        : CInterfaxServiceLib("/inbound.asmx?WSDL", kErrKeyPrefix)
    {
    }
    /// messageCount receives the number of items.
    SoapResult<std::int32_t> GetList(const QString& user, const QString& password,
        const QString& listType, std::int32_t maxItems, platform::com::Variant& items,
        std::int32_t& messageCount);
    SoapResult<std::int32_t> GetImageChunk(const QString& user, const QString& password,
        std::int32_t messageId, bool markAsRead, std::int32_t chunkSize, std::int32_t from,
        QByteArray& bytes);
    SoapResult<std::int32_t> MarkMessage(
        const QString& user, const QString& password, bool read, std::int32_t messageId);

protected:
    bool HasOwnText(std::int32_t code) const override;
};

class CInterfaxOutboundLib : public CInterfaxServiceLib {
public:
    static constexpr const char* kErrKeyPrefix = "LID_OUTBOUND_ERR_";
    /// The result codes that have a text of their own.
    static std::span<const std::int32_t> OwnTextCodes();

    CInterfaxOutboundLib()
        : CInterfaxServiceLib("/dfs.asmx?WSDL", kErrKeyPrefix)
    {
    }
    SoapResult<platform::com::Variant> FaxStatusEx(const QString& user, const QString& password,
        std::int32_t lastTransactionId, std::int32_t maxItems, std::int32_t& totalCount,
        std::int32_t& listSize, std::int32_t& resultCode);
    SoapResult<std::int32_t> GetFaxImage(const QString& user, const QString& password,
        std::int32_t transactionId, QByteArray& image);
    SoapResult<std::int32_t> ReSendFax(const QString& user, const QString& password,
        std::int32_t transactionId, const QString& faxNumber);
    SoapResult<QString> GetSupportedFileTypes();
    SoapResult<bool> IsSupportedFileType(const QString& fileType);
    SoapResult<std::int32_t> StartFileUpload(
        const QString& user, const QString& password, QString& sessionId);
    SoapResult<std::int32_t> UploadFileChunk(
        const QString& sessionId, const QByteArray& chunk, bool isLast);
    SoapResult<std::int32_t> CancelFileUpload(const QString& sessionId);
    struct SendArgs {
        QString faxNumbers, contacts;
        QByteArray filesData;
        QString fileTypes, fileSizes;
        QDateTime postpone;
        std::int32_t retriesToPerform = 0;
        QString csid, pageHeader, jobId, subject, replyAddress, pageSize, pageOrientation;
        bool isHighResolution = false;
        bool isFineRendering = false;
    };
    SoapResult<std::int32_t> SendfaxEx_2(
        const QString& user, const QString& password, const SendArgs& a);
    /// 1 accepted, 0 rejected, else the service's code.
    SoapResult<std::int32_t> CheckPassword(const QString& user, const QString& password);

protected:
    bool HasOwnText(std::int32_t code) const override;
};
