#include "outside/soap/SoapClient.h"

#include "outside/soap/SoapAnswer.h"
#include "outside/soap/Wsdl.h"
#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QUrl>
#include <curl/curl.h>
#include <mutex>
#include <pugixml.hpp>

namespace soap {
namespace com = platform::com;
namespace {

constexpr int kDefaultTimeoutMs = 30000;
// Answers are bounded: the largest the suite asks for is a whole fax image (20 MiB) in base64.
constexpr std::size_t kMaxAnswerBytes = 64u << 20;

constexpr com::DispId kDispInit = 1;
constexpr com::DispId kDispConnectorProperty = 2;
constexpr com::DispId kDispFirstOperation = 1000;

QString ReadSetting(const QString& name)
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    if (reg::OpenKey(
            reg::kLocalMachine, QString::fromLatin1(kSoapSettingsKey), reg::kKeyQueryValue, &key)
        != 0)
        return {};
    QByteArray data(4096, '\0');
    auto size = static_cast<std::uint32_t>(data.size());
    std::uint32_t type = 0;
    const auto rc = reg::QueryValue(key, name, &type, &data, &size);
    reg::CloseKey(key);
    if (rc != 0 || type != reg::kRegSz)
        return {};
    data.resize(size);
    return reg::TextFromData(data);
}

std::int32_t WriteSetting(const QString& name, const QString& value)
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    std::int32_t rc = reg::CreateKey(
        reg::kLocalMachine, QString::fromLatin1(kSoapSettingsKey), reg::kKeySetValue, &key);
    if (rc != 0)
        return rc;
    rc = reg::SetValue(key, name, reg::kRegSz, reg::TextData(value));
    reg::CloseKey(key);
    return rc;
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HttpAnswer {
    long status = 0;
    QByteArray body;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<QByteArray*>(user);
    const std::size_t n = size * count;
    if (std::size_t(body->size()) + n > kMaxAnswerBytes)
        return 0; // makes curl fail the transfer instead of growing without bound
    body->append(data, qsizetype(n));
    return n;
}

struct Connection {
    QString caFile;
    int timeoutMs = kDefaultTimeoutMs;

    // One request; post is null for a GET.
    std::expected<HttpAnswer, com::ComError> Request(
        const QString& url, const QByteArray* post, const QByteArray& soapAction) const
    {
        InitCurlOnce();
        CURL* curl = curl_easy_init();
        if (!curl)
            return std::unexpected(ConnectorError(QStringLiteral("cannot start a request")));
        HttpAnswer answer;
        const QByteArray urlBytes = url.toUtf8();
        const QByteArray ca = caFile.toUtf8();
        curl_slist* headers = nullptr;
        curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
        if (!ca.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        if (post) {
            headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
            const QByteArray action = "SOAPAction: \"" + soapAction + "\"";
            headers = curl_slist_append(headers, action.constData());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post->size()));
        }
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK) {
            return std::unexpected(ConnectorError(
                QStringLiteral("%1 (%2)").arg(QString::fromUtf8(curl_easy_strerror(rc)), url)));
        }
        return answer;
    }
};

std::expected<QString, com::ComError> ToWire(
    const com::Variant& value, const QString& type, const QString& name)
{
    if (type == QLatin1String("base64Binary")) {
        if (const QByteArray* bytes = value.Bytes())
            return QString::fromLatin1(bytes->toBase64());
        if (value.IsEmpty())
            return QString();
        return std::unexpected(TypeMismatch(name));
    }
    if (type == QLatin1String("int") || type == QLatin1String("short")
        || type == QLatin1String("long")) {
        auto n = value.ToInt32();
        if (!n)
            return std::unexpected(n.error());
        return QString::number(*n);
    }
    if (type == QLatin1String("boolean")) {
        auto b = value.ToBool();
        if (!b)
            return std::unexpected(b.error());
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (type == QLatin1String("double")) {
        if (auto* d = std::get_if<double>(&value.Raw()))
            return QString::number(*d, 'g', 17);
        auto n = value.ToInt32();
        if (!n)
            return std::unexpected(n.error());
        return QString::number(*n);
    }
    if (type == QLatin1String("dateTime")) {
        if (auto* t = std::get_if<QDateTime>(&value.Raw()))
            return t->toOffsetFromUtc(t->offsetFromUtc()).toString(Qt::ISODate);
        return std::unexpected(TypeMismatch(name));
    }
    return value.ToText();
}

class SoapClient : public com::Dispatch {
public:
    SoapClient()
    {
        m_connection.caFile = ReadSetting(QStringLiteral("CAFile"));
        bool ok = false;
        const int timeout = ReadSetting(QStringLiteral("Timeout")).toInt(&ok);
        if (ok && timeout > 0)
            m_connection.timeoutMs = timeout;
    }

    std::expected<com::DispId, com::ComError> GetIdOfName(const QString& name) const override
    {
        if (name.compare(QLatin1String("MSSoapInit"), Qt::CaseInsensitive) == 0)
            return kDispInit;
        if (name.compare(QLatin1String("ConnectorProperty"), Qt::CaseInsensitive) == 0)
            return kDispConnectorProperty;
        if (m_wsdl) {
            for (std::size_t i = 0; i < m_wsdl->operations.size(); ++i) {
                if (m_wsdl->operations[i].name.compare(name, Qt::CaseInsensitive) == 0)
                    return kDispFirstOperation + com::DispId(i);
            }
        }
        return std::unexpected(
            com::ComError { com::kDispEUnknownName, QStringLiteral("Unknown name: ") + name });
    }

    com::InvokeResult Invoke(
        com::DispId id, com::InvokeKind kind, std::vector<com::Variant>& args) override
    {
        if (id == kDispInit)
            return Init(args);
        if (id == kDispConnectorProperty)
            return ConnectorProperty(kind, args);
        if (m_wsdl && id >= kDispFirstOperation
            && std::size_t(id - kDispFirstOperation) < m_wsdl->operations.size())
            return Call(m_wsdl->operations[std::size_t(id - kDispFirstOperation)], args);
        return std::unexpected(com::ComError { com::kDispEMemberNotFound, {} });
    }

private:
    com::InvokeResult Init(std::vector<com::Variant>& args)
    {
        m_wsdl.reset();
        if (args.empty())
            return std::unexpected(com::ComError { com::kDispEBadParamCount, {} });
        auto url = args[0].ToText();
        if (!url)
            return std::unexpected(url.error());
        auto answer = m_connection.Request(*url, nullptr, {});
        if (!answer)
            return std::unexpected(answer.error());
        if (answer->status != 200)
            return std::unexpected(
                ConnectorError(QStringLiteral("HTTP %1 for %2").arg(answer->status).arg(*url)));
        auto wsdl = ParseWsdl(answer->body);
        if (!wsdl)
            return std::unexpected(com::ComError { kSoapEConnector, wsdl.error() });
        // A relative address in the description is taken against where it came from.
        const QUrl location = QUrl(*url).resolved(QUrl(wsdl->location));
        wsdl->location = location.toString();
        m_wsdl = std::make_unique<Wsdl>(std::move(*wsdl));
        return com::Variant();
    }

    com::InvokeResult ConnectorProperty(com::InvokeKind kind, std::vector<com::Variant>& args)
    {
        if (args.empty())
            return std::unexpected(com::ComError { com::kDispEBadParamCount, {} });
        auto name = args[0].ToText();
        if (!name)
            return std::unexpected(name.error());
        const bool timeout = name->compare(QLatin1String("Timeout"), Qt::CaseInsensitive) == 0;
        const bool ca = name->compare(QLatin1String("CAFile"), Qt::CaseInsensitive) == 0;
        if (!timeout && !ca)
            return std::unexpected(com::ComError {
                com::kDispEException, QStringLiteral("Unknown connector property ") + *name });
        if (kind != com::InvokeKind::PropertyPut)
            return timeout ? com::Variant(std::int32_t(m_connection.timeoutMs))
                           : com::Variant(m_connection.caFile);
        if (args.size() != 2)
            return std::unexpected(com::ComError { com::kDispEBadParamCount, {} });
        if (timeout) {
            auto ms = args[1].ToInt32();
            if (!ms)
                return std::unexpected(ms.error());
            if (*ms <= 0)
                return std::unexpected(TypeMismatch(QStringLiteral("Timeout")));
            m_connection.timeoutMs = *ms;
        } else {
            auto file = args[1].ToText();
            if (!file)
                return std::unexpected(file.error());
            m_connection.caFile = *file;
        }
        return com::Variant();
    }

    com::InvokeResult Call(const WsdlOperation& op, std::vector<com::Variant>& args)
    {
        if (args.size() > op.params.size())
            return std::unexpected(com::ComError { com::kDispEBadParamCount,
                QStringLiteral("%1 takes %2 arguments").arg(op.name).arg(op.params.size()) });

        pugi::xml_document request;
        pugi::xml_node envelope = request.append_child("soap:Envelope");
        envelope.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
        envelope.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
        envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
        pugi::xml_node body = envelope.append_child("soap:Body");
        const QByteArray requestName = op.requestElement.toUtf8();
        pugi::xml_node call = body.append_child(requestName.constData());
        call.append_attribute("xmlns") = m_wsdl->targetNamespace.toUtf8().constData();
        for (std::size_t i = 0; i < args.size(); ++i) {
            const WsdlParam& param = op.params[i];
            if (param.direction == ParamDirection::Out)
                continue;
            auto wire = ToWire(args[i], param.type, param.name);
            if (!wire)
                return std::unexpected(wire.error());
            call.append_child(param.name.toUtf8().constData())
                .text()
                .set(wire->toUtf8().constData());
        }
        struct Writer : pugi::xml_writer {
            QByteArray bytes;
            void write(const void* data, std::size_t size) override
            {
                bytes.append(static_cast<const char*>(data), qsizetype(size));
            }
        } writer;
        request.save(writer, "", pugi::format_raw);

        auto answer = m_connection.Request(m_wsdl->location, &writer.bytes, op.soapAction.toUtf8());
        if (!answer)
            return std::unexpected(answer.error());

        auto read = ReadSoapAnswer(answer->body, answer->status, *m_wsdl, op, args.size());
        if (!read)
            return std::unexpected(read.error());
        for (auto& [index, value] : read->outs)
            args[index] = std::move(value);
        return std::move(read->result);
    }

    Connection m_connection;
    std::unique_ptr<Wsdl> m_wsdl;
};

} // namespace

com::DispatchPtr NewSoapClient()
{
    return std::make_shared<SoapClient>();
}

void RegisterSoapClient()
{
    com::RegisterFactory(QString::fromLatin1(kSoapClientClsid), [] { return NewSoapClient(); });
}

std::int32_t WriteSoapClientRegistration(const QString& caFile)
{
    const std::int32_t rc = com::WriteClassRegistration(QString::fromLatin1(kSoapClientProgId),
        QString::fromLatin1(kSoapClientClsid), QStringLiteral("mssoap30.dll"));
    if (rc != 0)
        return rc;
    return WriteSetting(QStringLiteral("CAFile"), caFile);
}

std::expected<com::DispatchPtr, com::ComError> CreateSoapClient()
{
    return com::CreateObject(QString::fromLatin1(kSoapClientProgId));
}

} // namespace soap
