#include "interfax_client/CInterfaxServiceLib.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "interfax_client/mMain.h"

#include <algorithm>
#include <array>

namespace com = platform::com;

QString InterfaxServiceHost(bool https)
{
    CWinReg key;
    if (!key.InitForRead(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice")))
        return {};
    return key.GetString(
        https ? QStringLiteral("InterfaxSecureHost") : QStringLiteral("InterfaxHost"), {});
}

SoapResult<void> CInterfaxServiceLib::Init(bool https)
{
    m_client.reset();
    auto client = com::CreateObject(QStringLiteral("MSSOAP.SoapClient30"));
    if (!client)
        return std::unexpected(client.error());
    std::vector<com::Variant> args {
        QString((https ? QStringLiteral("https://") : QStringLiteral("http://"))
            + InterfaxServiceHost(https) + QLatin1String(m_path)),
        QString(), QString(), QString()
    };
    auto loaded
        = (*client)->InvokeByName(QStringLiteral("MSSoapInit"), com::InvokeKind::Method, args);
    if (!loaded)
        return std::unexpected(loaded.error());
    m_client = *client;
    m_https = https;
    return {};
}

SoapResult<com::Variant> CInterfaxServiceLib::Call(const char* op, std::vector<com::Variant>& args)
{
    if (!m_client)
        return std::unexpected(com::ComError { 91, QStringLiteral("Object variable not set") });
    return m_client->InvokeByName(QString::fromLatin1(op), com::InvokeKind::Method, args);
}

QString CInterfaxServiceLib::GetErrDesc(std::int32_t code) const
{
    const QString prefix = QString::fromLatin1(m_keyPrefix);
    const QString key = prefix + QString::number(-code);
    const QString own = HasOwnText(code) ? mMain::Lang().Item(key) : QString();
    // A text missing from the language file comes back as its key, which no user should read.
    if (!own.isEmpty() && own != key)
        return mMain::Lang().Item(prefix + QStringLiteral("FORMAT"), code, own);
    return mMain::Lang().Item(prefix + QStringLiteral("FORMAT2"), code);
}

namespace {

constexpr std::array<std::int32_t, 20> kInboundCodes { -112, -123, -150, -1002, -1003, -1004, -1005,
    -1007, -1008, -1009, -1030, -2040, -2041, -3001, -3002, -3003, -3004, -3005, -3006, -3007 };
constexpr std::array<std::int32_t, 21> kOutboundCodes { -112, -123, -150, -1002, -1003, -1004,
    -1005, -1007, -1008, -1009, -1030, -1061, -1062, -1063, -3001, -3002, -3003, -3004, -3005,
    -3006, -3007 };

template <typename T> SoapResult<T> Convert(const SoapResult<com::Variant>& v);

template <> SoapResult<std::int32_t> Convert(const SoapResult<com::Variant>& v)
{
    if (!v)
        return std::unexpected(v.error());
    return v->ToInt32();
}

template <> SoapResult<bool> Convert(const SoapResult<com::Variant>& v)
{
    if (!v)
        return std::unexpected(v.error());
    return v->ToBool();
}

template <> SoapResult<QString> Convert(const SoapResult<com::Variant>& v)
{
    if (!v)
        return std::unexpected(v.error());
    return v->ToText();
}

QByteArray BytesOf(const com::Variant& v)
{
    return v.Bytes() ? *v.Bytes() : QByteArray();
}

} // namespace

std::span<const std::int32_t> CInterfaxInboundLib::OwnTextCodes()
{
    return kInboundCodes;
}

std::span<const std::int32_t> CInterfaxOutboundLib::OwnTextCodes()
{
    return kOutboundCodes;
}

bool CInterfaxInboundLib::HasOwnText(std::int32_t code) const
{
    return std::find(kInboundCodes.begin(), kInboundCodes.end(), code) != kInboundCodes.end();
}

bool CInterfaxOutboundLib::HasOwnText(std::int32_t code) const
{
    return std::find(kOutboundCodes.begin(), kOutboundCodes.end(), code) != kOutboundCodes.end();
}

SoapResult<std::int32_t> CInterfaxInboundLib::GetList(const QString& user, const QString& password,
    const QString& listType, std::int32_t maxItems, com::Variant& items, std::int32_t& messageCount)
{
    messageCount = 0;
    std::vector<com::Variant> args { user, password, listType, maxItems, com::Variant() };
    auto code = Convert<std::int32_t>(Call("GetList", args));
    if (!code)
        return code;
    items = args[4];
    if (const auto* array = items.Array())
        messageCount = std::int32_t(array->size());
    else if (!items.IsEmpty())
        messageCount = 1;
    return code;
}

SoapResult<std::int32_t> CInterfaxInboundLib::GetImageChunk(const QString& user,
    const QString& password, std::int32_t messageId, bool markAsRead, std::int32_t chunkSize,
    std::int32_t from, QByteArray& bytes)
{
    std::vector<com::Variant> args { user, password, messageId, markAsRead, chunkSize, from,
        com::Variant(bytes) };
    auto code = Convert<std::int32_t>(Call("GetImageChunk", args));
    bytes = BytesOf(args[6]);
    return code;
}

SoapResult<std::int32_t> CInterfaxInboundLib::MarkMessage(
    const QString& user, const QString& password, bool read, std::int32_t messageId)
{
    std::vector<com::Variant> args { user, password, read, messageId };
    return Convert<std::int32_t>(Call("MarkMessage", args));
}

SoapResult<com::Variant> CInterfaxOutboundLib::FaxStatusEx(const QString& user,
    const QString& password, std::int32_t lastTransactionId, std::int32_t maxItems,
    std::int32_t& totalCount, std::int32_t& listSize, std::int32_t& resultCode)
{
    std::vector<com::Variant> args { user, password, lastTransactionId, maxItems, totalCount,
        listSize, resultCode };
    auto items = Call("FaxStatusEx", args);
    if (!items)
        return items;
    auto total = args[4].ToInt32();
    auto size = args[5].ToInt32();
    auto result = args[6].ToInt32();
    if (!total || !size || !result)
        return std::unexpected(!total ? total.error() : (!size ? size.error() : result.error()));
    totalCount = *total;
    listSize = *size;
    resultCode = *result;
    return items;
}

SoapResult<std::int32_t> CInterfaxOutboundLib::GetFaxImage(
    const QString& user, const QString& password, std::int32_t transactionId, QByteArray& image)
{
    std::vector<com::Variant> args { user, password, transactionId, com::Variant(image) };
    auto code = Convert<std::int32_t>(Call("GetFaxImage", args));
    image = BytesOf(args[3]);
    return code;
}

SoapResult<std::int32_t> CInterfaxOutboundLib::ReSendFax(const QString& user,
    const QString& password, std::int32_t transactionId, const QString& faxNumber)
{
    std::vector<com::Variant> args { user, password, transactionId, faxNumber };
    return Convert<std::int32_t>(Call("ReSendFax", args));
}

SoapResult<QString> CInterfaxOutboundLib::GetSupportedFileTypes()
{
    std::vector<com::Variant> args;
    return Convert<QString>(Call("GetSupportedFileTypes", args));
}

SoapResult<bool> CInterfaxOutboundLib::IsSupportedFileType(const QString& fileType)
{
    std::vector<com::Variant> args { fileType };
    return Convert<bool>(Call("IsSupportedFileType", args));
}

SoapResult<std::int32_t> CInterfaxOutboundLib::StartFileUpload(
    const QString& user, const QString& password, QString& sessionId)
{
    std::vector<com::Variant> args { user, password, sessionId };
    auto code = Convert<std::int32_t>(Call("StartFileUpload", args));
    sessionId = args[2].ToText().value_or(QString());
    return code;
}

SoapResult<std::int32_t> CInterfaxOutboundLib::UploadFileChunk(
    const QString& sessionId, const QByteArray& chunk, bool isLast)
{
    std::vector<com::Variant> args { sessionId, com::Variant(chunk), isLast };
    return Convert<std::int32_t>(Call("UploadFileChunk", args));
}

SoapResult<std::int32_t> CInterfaxOutboundLib::CancelFileUpload(const QString& sessionId)
{
    std::vector<com::Variant> args { sessionId };
    return Convert<std::int32_t>(Call("CancelFileUpload", args));
}

SoapResult<std::int32_t> CInterfaxOutboundLib::SendfaxEx_2(
    const QString& user, const QString& password, const SendArgs& a)
{
    std::vector<com::Variant> args { user, password, a.faxNumbers, a.contacts,
        com::Variant(a.filesData), a.fileTypes, a.fileSizes, a.postpone, a.retriesToPerform, a.csid,
        a.pageHeader, a.jobId, a.subject, a.replyAddress, a.pageSize, a.pageOrientation,
        a.isHighResolution, a.isFineRendering };
    return Convert<std::int32_t>(Call("SendfaxEx_2", args));
}

SoapResult<std::int32_t> CInterfaxOutboundLib::CheckPassword(
    const QString& user, const QString& password)
{
    QByteArray scratch;
    auto code = GetFaxImage(user, password, 999999999, scratch);
    if (!code)
        return code;
    if (*code == -1005)
        return 1;
    if (*code == -1003)
        return 0;
    return code;
}
