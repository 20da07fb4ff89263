#include "outside/soap/SoapClient.h"

#include "outside/soap/SoapAnswer.h"
#include "outside/soap/Wsdl.h"
#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <cstring>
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

// The process's pool of kept-alive connections, resolved names and TLS sessions, shared by
// every client: the calls of a session go over one connection instead of one each.
class SharedConnections {
public:
    static CURLSH* Handle()
    {
        // Never freed: curl cannot free it while a transfer uses it, which a client on another
        // thread may do as the process ends.
        static SharedConnections* const shared = new SharedConnections();
        return shared->m_share;
    }

private:
    SharedConnections()
    {
        InitCurlOnce();
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, Lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, Unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<SharedConnections*>(user)->m_locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<SharedConnections*>(user)->m_locks[data].unlock();
    }

    CURLSH* m_share = nullptr;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};

struct HttpAnswer {
    long status = 0;
    QByteArray body;
};

// An answer as it comes in; one past the bound is cut off, and the log then says why.
struct AnswerBody {
    QByteArray* bytes = nullptr;
    bool tooLarge = false;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<AnswerBody*>(user);
    const std::size_t n = size * count;
    if (std::size_t(body->bytes->size()) + n > kMaxAnswerBytes) {
        body->tooLarge = true;
        return 0; // makes curl fail the transfer instead of growing without bound
    }
    body->bytes->append(data, qsizetype(n));
    return n;
}

// A request's body as curl reads it, so that curl has to ask before sending it again.
struct RequestBody {
    const QByteArray* bytes = nullptr;
    qsizetype at = 0;
    bool handedOut = false; ///< curl has had all of it
    bool refusedAgain = false;
    bool sentAgain = false; ///< curl went again itself on a new connection
};

std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* body = static_cast<RequestBody*>(user);
    const qsizetype n = std::min(qsizetype(size * count), body->bytes->size() - body->at);
    std::memcpy(buffer, body->bytes->constData() + body->at, std::size_t(n));
    body->at += n;
    body->handedOut = body->at == body->bytes->size();
    return std::size_t(n);
}

int RewindBody(void* user, curl_off_t offset, int origin)
{
    auto* body = static_cast<RequestBody*>(user);
    // Curl asks this to send the call again after a kept connection died. A SOAP call is not
    // idempotent: once the whole request went out the server may have acted on it, so only a
    // request that was cut short (which a server drops) goes again.
    if (body->handedOut || offset != 0 || origin != SEEK_SET) {
        body->refusedAgain = true;
        return CURL_SEEKFUNC_FAIL;
    }
    body->at = 0;
    body->sentAgain = true;
    return CURL_SEEKFUNC_OK;
}

struct Connection {
    QString caFile;
    int timeoutMs = kDefaultTimeoutMs;

    // One request over the process's kept connections; post is null for a GET.
    std::expected<HttpAnswer, com::ComError> Request(
        const QString& url, const QByteArray* post, const QByteArray& soapAction) const
    {
        InitCurlOnce();
        auto attempt = Perform(url, post, soapAction, false);
        // A call the server did not get whole cannot have run: when its connection broke, it
        // goes again once on a new connection, unless curl already sent it again itself. After
        // other failures it may have run.
        if (attempt && attempt->NotHadWhole(post != nullptr) && !attempt->sentAgain)
            attempt = Perform(url, post, soapAction, true);
        if (!attempt)
            return std::unexpected(attempt.error());
        if (attempt->code != CURLE_OK) {
            // RewindBody kept curl from sending the whole call again: it died with no answer.
            const CURLcode shown = attempt->refusedAgain ? CURLE_GOT_NOTHING : attempt->code;
            QString cause = QString::fromUtf8(curl_easy_strerror(shown));
            if (attempt->tooLarge)
                cause
                    = QStringLiteral("the answer is larger than %1 MB").arg(kMaxAnswerBytes >> 20);
            else if (shown == CURLE_OPERATION_TIMEDOUT)
                cause = QStringLiteral("no whole answer within %1 s").arg(timeoutMs / 1000.0);
            return std::unexpected(ConnectorError(QStringLiteral("%1 (%2)").arg(cause, url)));
        }
        return std::move(attempt->answer);
    }

private:
    struct Attempt {
        CURLcode code = CURLE_OK;
        bool tooLarge = false;
        bool handedOut = false;
        bool refusedAgain = false;
        bool sentAgain = false;
        HttpAnswer answer;

        // Whatever code curl chose for the broken connection: a failed send means part of the
        // call never left, and so does a body curl had not had all of.
        bool NotHadWhole(bool hasBody) const
        {
            const bool broken
                = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
            return broken && (code == CURLE_SEND_ERROR || (hasBody && !handedOut));
        }
    };

    std::expected<Attempt, com::ComError> Perform(const QString& url, const QByteArray* post,
        const QByteArray& soapAction, bool newConnection) const
    {
        CURL* curl = curl_easy_init();
        if (!curl)
            return std::unexpected(ConnectorError(QStringLiteral("cannot start a request")));
        Attempt attempt;
        AnswerBody answerBody { &attempt.answer.body };
        RequestBody body { post };
        const QByteArray urlBytes = url.toUtf8();
        const QByteArray ca = caFile.toUtf8();
        curl_slist* headers = nullptr;
        curl_easy_setopt(curl, CURLOPT_SHARE, SharedConnections::Handle());
        curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answerBody);
        if (newConnection)
            curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
        if (!ca.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
        if (post) {
            headers = curl_slist_append(headers, "Content-Type: text/xml; charset=utf-8");
            const QByteArray action = "SOAPAction: \"" + soapAction + "\"";
            headers = curl_slist_append(headers, action.constData());
            // A large call goes at once instead of waiting a round trip for "100 Continue".
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(post->size()));
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &body);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, RewindBody);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &body);
        }
        attempt.code = curl_easy_perform(curl);
        attempt.tooLarge = answerBody.tooLarge;
        attempt.handedOut = body.handedOut;
        attempt.sentAgain = body.sentAgain;
        attempt.refusedAgain = body.refusedAgain;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &attempt.answer.status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return attempt;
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

// A service's description, read once a process: the descriptions by the address they were
// read from (a failed read is not kept).
std::expected<std::shared_ptr<const Wsdl>, com::ComError> LoadWsdl(
    const QString& url, const Connection& connection)
{
    static std::mutex lock;
    static QHash<QString, std::shared_ptr<const Wsdl>> read;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (auto found = read.value(url))
            return found;
    }
    auto answer = connection.Request(url, nullptr, {});
    if (!answer)
        return std::unexpected(answer.error());
    if (answer->status != 200)
        return std::unexpected(
            ConnectorError(QStringLiteral("HTTP %1 for %2").arg(answer->status).arg(url)));
    auto wsdl = ParseWsdl(answer->body);
    if (!wsdl)
        return std::unexpected(com::ComError { kSoapEConnector, wsdl.error() });
    // A relative address in the description is taken against where it came from.
    const QUrl location = QUrl(url).resolved(QUrl(wsdl->location));
    wsdl->location = location.toString();
    auto shared = std::make_shared<const Wsdl>(std::move(*wsdl));
    const std::lock_guard<std::mutex> hold(lock);
    read.insert(url, shared);
    return shared;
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
        auto wsdl = LoadWsdl(*url, m_connection);
        if (!wsdl)
            return std::unexpected(wsdl.error());
        m_wsdl = std::move(*wsdl);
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
    std::shared_ptr<const Wsdl> m_wsdl;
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
