#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/ServiceStore.h"
#include "platform/core/SqliteStatement.h"
#include "platform/core/WholeFile.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QUuid>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace interfax_service {
namespace {

constexpr char kNamespace[] = "http://www.interfax.cc";

struct Param {
    const char* name;
    const char* type;
    char dir; ///< 'i' in, 'o' out
};

struct Operation {
    const char* service; ///< "inbound" or "dfs"
    const char* name;
    const char* resultType;
    std::vector<Param> params;
};

const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> ops {
        { "inbound", "GetList", "int",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "LType", "string", 'i' }, { "MaxItems", "int", 'i' },
                { "objMessageItem", "tns:ArrayOfMessageItem", 'o' } } },
        { "inbound", "GetImageChunk", "int",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "MessageID", "int", 'i' }, { "MarkAsRead", "boolean", 'i' },
                { "ChunkSize", "int", 'i' }, { "From", "int", 'i' },
                { "Image", "base64Binary", 'o' } } },
        { "inbound", "MarkMessage", "int",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "Read", "boolean", 'i' }, { "MessageID", "int", 'i' } } },
        { "dfs", "FaxStatusXML", "string",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "LastTransactionID", "int", 'i' }, { "MaxItems", "int", 'i' },
                { "TotalCount", "int", 'o' }, { "ListSize", "int", 'o' },
                { "ResultCode", "int", 'o' } } },
        { "dfs", "FaxStatusEx", "tns:ArrayOfFaxItemEx",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "LastTransactionID", "int", 'i' }, { "MaxItems", "int", 'i' },
                { "TotalCount", "int", 'o' }, { "ListSize", "int", 'o' },
                { "ResultCode", "int", 'o' } } },
        { "dfs", "GetFaxImage", "int",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "TransactionID", "int", 'i' }, { "Image", "base64Binary", 'o' } } },
        { "dfs", "FaxQuery", "tns:ArrayOfFaxItemEx",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "Verb", "string", 'i' }, { "VerbData", "string", 'i' },
                { "MaxItems", "int", 'i' }, { "ResultCode", "int", 'o' } } },
        { "dfs", "ReSendFax", "int",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "TransactionID", "int", 'i' }, { "FaxNumber", "string", 'i' } } },
        { "dfs", "GetSupportedFileTypes", "string", {} },
        { "dfs", "IsSupportedFileType", "boolean", { { "FileType", "string", 'i' } } },
        { "dfs", "StartFileUpload", "int",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "SessionID", "string", 'o' } } },
        { "dfs", "UploadFileChunk", "int",
            { { "SessionID", "string", 'i' }, { "ChunkData", "base64Binary", 'i' },
                { "IsLast", "boolean", 'i' } } },
        { "dfs", "CancelFileUpload", "int", { { "SessionID", "string", 'i' } } },
        { "dfs", "SendfaxEx_2", "int",
            { { "Username", "string", 'i' }, { "Password", "string", 'i' },
                { "FaxNumbers", "string", 'i' }, { "Contacts", "string", 'i' },
                { "FilesData", "base64Binary", 'i' }, { "FileTypes", "string", 'i' },
                { "FileSizes", "string", 'i' }, { "Postpone", "dateTime", 'i' },
                { "RetriesToPerform", "int", 'i' }, { "CSID", "string", 'i' },
                { "PageHeader", "string", 'i' }, { "JobID", "string", 'i' },
                { "Subject", "string", 'i' }, { "ReplyAddress", "string", 'i' },
                { "PageSize", "string", 'i' }, { "PageOrientation", "string", 'i' },
                { "IsHighResolution", "boolean", 'i' }, { "IsFineRendering", "boolean", 'i' } } },
    };
    return ops;
}

const char* const kInboundFields[] = { "MessageID", "PhoneNumber", "RemoteCSID", "MessageStatus",
    "Pages", "MessageSize", "MessageType", "ReceiveTime", "CallerID", "MessageRecordingDuration" };

const char* const kOutboundFields[] = { "ParentTransactionID", "TransactionID", "SubmitTime",
    "PostponeTime", "CompletionTime", "UserID", "Contact", "JobID", "DestinationFax", "ReplyEmail",
    "RemoteCSID", "PagesSent", "Status", "Duration", "Subject", "PagesSubmitted", "SenderCSID",
    "Priority", "Units", "CostPerUnit", "PageSize", "PageOrientation", "PageResolution",
    "RenderingQuality", "PageHeader", "RetriesToPerform", "TrialsPerformed" };

QByteArray TypeRef(const char* type)
{
    const QByteArray t(type);
    return t.startsWith("tns:") ? t : "s:" + t;
}

QByteArray MakeWsdl(const char* service, const QByteArray& base)
{
    const QByteArray portType = QByteArray(service) + "Soap";
    QByteArray types;
    QByteArray messages;
    QByteArray operations;
    QByteArray bindings;
    for (const Operation& op : Operations()) {
        if (qstrcmp(op.service, service) != 0)
            continue;
        const QByteArray name(op.name);
        QByteArray in;
        QByteArray out = "<s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"" + name
            + "Result\" type=\"" + TypeRef(op.resultType) + "\"/>";
        QByteArray order;
        for (const Param& p : op.params) {
            const QByteArray element = "<s:element minOccurs=\"0\" maxOccurs=\"1\" name=\""
                + QByteArray(p.name) + "\" type=\"" + TypeRef(p.type) + "\"/>";
            (p.dir == 'i' ? in : out) += element;
            order += (order.isEmpty() ? "" : " ") + QByteArray(p.name);
        }
        types += "<s:element name=\"" + name + "\"><s:complexType><s:sequence>" + in
            + "</s:sequence></s:complexType></s:element><s:element name=\"" + name
            + "Response\"><s:complexType><s:sequence>" + out
            + "</s:sequence></s:complexType></s:element>";
        messages += "<wsdl:message name=\"" + name
            + "SoapIn\"><wsdl:part name=\"parameters\" element=\"tns:" + name
            + "\"/></wsdl:message><wsdl:message name=\"" + name
            + "SoapOut\"><wsdl:part name=\"parameters\" element=\"tns:" + name
            + "Response\"/></wsdl:message>";
        operations += "<wsdl:operation name=\"" + name + "\" parameterOrder=\"" + order
            + "\"><wsdl:input message=\"tns:" + name
            + "SoapIn\"/><wsdl:output message=\"tns:" + name + "SoapOut\"/></wsdl:operation>";
        bindings += "<wsdl:operation name=\"" + name + "\"><soap:operation soapAction=\""
            + kNamespace + "/" + name
            + "\" style=\"document\"/><wsdl:input><soap:body use=\"literal\"/></wsdl:input>"
              "<wsdl:output><soap:body use=\"literal\"/></wsdl:output></wsdl:operation>";
    }
    auto itemType = [](const char* name, const auto& fields) -> QByteArray {
        QByteArray t = "<s:complexType name=\"" + QByteArray(name) + "\"><s:sequence>";
        for (const char* f : fields)
            t += "<s:element minOccurs=\"0\" maxOccurs=\"1\" name=\"" + QByteArray(f)
                + "\" type=\"s:string\"/>";
        return t + "</s:sequence></s:complexType><s:complexType name=\"ArrayOf" + name
            + "\"><s:sequence><s:element minOccurs=\"0\" maxOccurs=\"unbounded\" name=\"" + name
            + "\" type=\"tns:" + name + "\"/></s:sequence></s:complexType>";
    };
    types += qstrcmp(service, "inbound") == 0 ? itemType("MessageItem", kInboundFields)
                                              : itemType("FaxItemEx", kOutboundFields);
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
           "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
           "xmlns:s=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\""
        + QByteArray(kNamespace) + "\" targetNamespace=\"" + kNamespace
        + "\"><wsdl:types><s:schema elementFormDefault=\"qualified\" targetNamespace=\""
        + kNamespace + "\">" + types + "</s:schema></wsdl:types>" + messages
        + "<wsdl:portType name=\"" + portType + "\">" + operations
        + "</wsdl:portType><wsdl:binding name=\"" + portType + "\" type=\"tns:" + portType
        + "\"><soap:binding transport=\"http://schemas.xmlsoap.org/soap/http\"/>" + bindings
        + "</wsdl:binding><wsdl:service name=\"" + service + "\"><wsdl:port name=\"" + portType
        + "\" binding=\"tns:" + portType + "\"><soap:address location=\"" + base + "/" + service
        + ".asmx\"/></wsdl:port></wsdl:service></wsdl:definitions>";
}

QString LocalName(const char* qualified)
{
    const QString name = QString::fromUtf8(qualified);
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

// The service's date-time form: UTC with a fraction and "-00:00".
QString WireDate(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QStringLiteral(".00-00:00");
}

struct Request {
    QString op;
    QHash<QString, QString> args;
    QString Text(const char* name) const { return args.value(QString::fromLatin1(name)); }
    int Int(const char* name, bool* ok) const
    {
        bool good = false;
        const int v = Text(name).trimmed().toInt(&good);
        if (!good)
            *ok = false;
        return v;
    }
    bool Bool(const char* name) const
    {
        const QString t = Text(name).trimmed();
        return t == QLatin1String("true") || t == QLatin1String("1");
    }
    QByteArray Bytes(const char* name) const
    {
        return QByteArray::fromBase64(Text(name).toLatin1());
    }
};

// One answer: the result and the out elements, in order; items are lists of fields.
struct Answer {
    QString result;
    std::vector<std::pair<QString, QString>> outs;
    QString itemsElement; ///< the element that carries items (result or an out)
    QString itemName;
    std::vector<std::vector<std::pair<QString, QString>>> items;
};

class Service {
public:
    explicit Service(const ServeOptions& options)
        : m_options(options)
    {
    }

    QByteArray Handle(
        const QByteArray& body, const char* service, int* httpStatus, QString* misbehaviour)
    {
        std::lock_guard guard(m_lock);
        pugi::xml_document doc;
        pugi::xml_node call;
        if (doc.load_buffer(body.constData(), std::size_t(body.size()))) {
            for (const pugi::xml_node& n : doc.document_element().children()) {
                if (n.type() == pugi::node_element && LocalName(n.name()) == QLatin1String("Body"))
                    call = n.first_child();
            }
        }
        if (!call) {
            *httpStatus = 500;
            return Fault("soap:Client", QStringLiteral("The request is not a SOAP envelope."));
        }
        Request req;
        req.op = LocalName(call.name());
        QStringList journal { req.op };
        for (const pugi::xml_node& a : call.children()) {
            if (a.type() != pugi::node_element)
                continue;
            const QString name = LocalName(a.name());
            const QString value = QString::fromUtf8(a.text().get());
            req.args.insert(name, value);
            journal << name + QLatin1Char('=')
                    + (name == QLatin1String("FilesData") || name == QLatin1String("ChunkData")
                            ? QStringLiteral("<%1 bytes>")
                                  .arg(QByteArray::fromBase64(value.toLatin1()).size())
                            : value);
        }
        const Operation* op = nullptr;
        for (const Operation& o : Operations()) {
            if (qstrcmp(o.service, service) == 0 && req.op == QLatin1String(o.name))
                op = &o;
        }
        if (!op) {
            *httpStatus = 500;
            return Fault("soap:Client", QStringLiteral("Unknown operation ") + req.op);
        }
        if (m_options.journal) {
            platform::SqliteStatement s(m_store.Db(), "INSERT INTO journal (line) VALUES (?)");
            s.Bind(1, journal.join(QLatin1Char('|'))).Step();
        }
        *misbehaviour = TakeMisbehaviour(req.op);
        if (*misbehaviour == QLatin1String("fault")) {
            *httpStatus = 500;
            return Fault("soap:Server", QStringLiteral("Server was unable to process request."));
        }
        m_stale = *misbehaviour == QLatin1String("stale");
        Answer answer = Run(req);
        *httpStatus = 200;
        return Envelope(*op, answer);
    }

private:
    QString TakeMisbehaviour(const QString& op)
    {
        platform::SqliteStatement s(m_store.Db(),
            "SELECT rowid, mode FROM misbehave WHERE (op = ? OR op = '*') AND remaining > 0"
            " ORDER BY rowid LIMIT 1");
        if (!s.Bind(1, op).Step())
            return {};
        const qint64 row = s.Int(0);
        const QString mode = s.Text(1);
        platform::SqliteStatement u(
            m_store.Db(), "UPDATE misbehave SET remaining = remaining - 1 WHERE rowid = ?");
        u.Bind(1, row).Step();
        return mode;
    }

    static QByteArray Fault(const char* code, const QString& text)
    {
        pugi::xml_document doc;
        auto env = doc.append_child("soap:Envelope");
        env.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
        auto fault = env.append_child("soap:Body").append_child("soap:Fault");
        fault.append_child("faultcode").text().set(code);
        fault.append_child("faultstring").text().set(text.toUtf8().constData());
        return Save(doc);
    }

    static QByteArray Save(const pugi::xml_document& doc)
    {
        struct Writer : pugi::xml_writer {
            QByteArray bytes;
            void write(const void* data, std::size_t size) override
            {
                bytes.append(static_cast<const char*>(data), qsizetype(size));
            }
        } writer;
        doc.save(writer, "", pugi::format_raw);
        return writer.bytes;
    }

    static QByteArray Envelope(const Operation& op, const Answer& answer)
    {
        pugi::xml_document doc;
        auto env = doc.append_child("soap:Envelope");
        env.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
        auto response = env.append_child("soap:Body")
                            .append_child(QByteArray(QByteArray(op.name) + "Response").constData());
        response.append_attribute("xmlns") = kNamespace;
        auto add = [&](const QString& name, const QString& value) {
            auto e = response.append_child(name.toUtf8().constData());
            if (name == answer.itemsElement) {
                for (const auto& item : answer.items) {
                    auto i = e.append_child(answer.itemName.toUtf8().constData());
                    for (const auto& [field, text] : item)
                        i.append_child(field.toUtf8().constData())
                            .text()
                            .set(text.toUtf8().constData());
                }
            } else {
                e.text().set(value.toUtf8().constData());
            }
        };
        add(QString::fromLatin1(op.name) + QStringLiteral("Result"), answer.result);
        for (const auto& [name, value] : answer.outs)
            add(name, value);
        return Save(doc);
    }

    bool Authorised(const Request& req)
    {
        platform::SqliteStatement s(
            m_store.Db(), "SELECT password FROM accounts WHERE username = ?");
        return s.Bind(1, req.Text("Username")).Step() && s.Text(0) == req.Text("Password");
    }

    // List requests are limited per account: more than the limit within a minute is refused.
    bool ListAllowed(const QString& username)
    {
        auto& times = m_listRequests[username.toLower()];
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        while (!times.empty() && now - times.front() >= 60000)
            times.pop_front();
        if (int(times.size()) >= m_options.listLimit)
            return false;
        times.push_back(now);
        return true;
    }

    std::vector<std::pair<QString, QString>> OutboundItem(platform::SqliteStatement& s)
    {
        // Columns: id parent username submitted postpone destination contact subject csid
        // jobid reply pagesize orientation resolution rendering header retries pages
        const qint64 submittedMs = s.Int(3);
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - submittedMs;
        const QString destination = s.Text(5);
        int status = -1;
        QString completion = QStringLiteral("0001-01-01T00:00:00.00-00:00");
        int pagesSent = 0;
        if (elapsed >= m_options.queuedMs + m_options.sendingMs) {
            status = destination.endsWith(QLatin1String("99")) ? 3931 : 0;
            pagesSent = status == 0 ? int(s.Int(17)) : 0;
            completion = WireDate((submittedMs + m_options.queuedMs + m_options.sendingMs) / 1000);
        } else if (elapsed >= m_options.queuedMs) {
            status = -2;
        }
        const QString values[] = { QString::number(s.Int(1)), QString::number(s.Int(0)),
            WireDate(submittedMs / 1000), s.Text(4), completion, s.Text(2), s.Text(6), s.Text(9),
            destination, s.Text(10), QString(), QString::number(pagesSent), QString::number(status),
            QString::number(status == 0 ? 30 : 0), s.Text(7), QString::number(s.Int(17)), s.Text(8),
            QStringLiteral("2"), QString::number(status == 0 ? s.Int(17) : 0),
            QStringLiteral("0.05"), s.Text(11), s.Text(12), s.Text(13), s.Text(14), s.Text(15),
            QString::number(s.Int(16)), QString::number(status >= 0 ? 1 : 0) };
        std::vector<std::pair<QString, QString>> item;
        for (std::size_t i = 0; i < std::size(kOutboundFields); ++i)
            item.emplace_back(QString::fromLatin1(kOutboundFields[i]), values[i]);
        return item;
    }

    static constexpr const char* kOutboundColumns
        = "SELECT id, parent, username, submitted, postpone, destination, contact, subject, csid,"
          " jobid, reply, pagesize, orientation, resolution, rendering, header, retries, pages"
          " FROM outbound";

    Answer Run(const Request& req)
    {
        Answer a;
        a.result = QStringLiteral("0");
        bool ok = true;
        const QString& op = req.op;
        const QString user = req.Text("Username");

        if (op == QLatin1String("GetSupportedFileTypes")) {
            a.result = QStringLiteral("tif;tiff;pdf;txt;doc;docx;html;htm;jpg;png;gif;bmp");
            return a;
        }
        if (op == QLatin1String("IsSupportedFileType")) {
            static const QStringList kTypes { QStringLiteral("tif"), QStringLiteral("tiff"),
                QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("doc"),
                QStringLiteral("docx"), QStringLiteral("html"), QStringLiteral("htm"),
                QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("gif"),
                QStringLiteral("bmp") };
            a.result = kTypes.contains(req.Text("FileType").toLower()) ? QStringLiteral("true")
                                                                       : QStringLiteral("false");
            return a;
        }
        if (op == QLatin1String("UploadFileChunk") || op == QLatin1String("CancelFileUpload")) {
            const QString id = req.Text("SessionID");
            auto found = m_uploads.find(id);
            if (found == m_uploads.end() || found->second.closed) {
                a.result = QString::number(kUploadUnknown);
                return a;
            }
            if (op == QLatin1String("CancelFileUpload")) {
                m_uploads.erase(found);
                return a;
            }
            found->second.data += req.Bytes("ChunkData");
            found->second.closed = req.Bool("IsLast");
            a.result = QString::number(found->second.data.size());
            return a;
        }

        const Operation* described = nullptr;
        for (const Operation& o : Operations()) {
            if (op == QLatin1String(o.name))
                described = &o;
        }
        auto fail = [&](std::int32_t code) {
            if (QLatin1String(described->resultType) == QLatin1String("int"))
                a.result = QString::number(code);
            else
                a.result.clear();
            for (const Param& p : described->params) {
                if (p.dir == 'o')
                    a.outs.emplace_back(QString::fromLatin1(p.name),
                        QLatin1String(p.name) == QLatin1String("ResultCode")
                            ? QString::number(code)
                            : (QLatin1String(p.type) == QLatin1String("int") ? QStringLiteral("0")
                                                                             : QString()));
            }
            return a;
        };
        if (!Authorised(req))
            return fail(kWrongCredentials);

        if (op == QLatin1String("GetList")) {
            if (!ListAllowed(user))
                return fail(kTooManyRequests);
            const bool onlyNew = req.Text("LType") == QLatin1String("NewMessages");
            const int max = req.Int("MaxItems", &ok);
            if (!ok || max <= 0 || (!onlyNew && req.Text("LType") != QLatin1String("AllMessages")))
                return fail(kBadArgument);
            platform::SqliteStatement s(m_store.Db(),
                onlyNew ? "SELECT id, phone, csid, pages, length(image), received, caller FROM"
                          " inbound WHERE username = ? AND unread = 1 ORDER BY id DESC LIMIT ?"
                        : "SELECT id, phone, csid, pages, length(image), received, caller FROM"
                          " inbound WHERE username = ? ORDER BY id DESC LIMIT ?");
            s.Bind(1, user).Bind(2, qint64(max));
            a.itemsElement = QStringLiteral("objMessageItem");
            a.itemName = QStringLiteral("MessageItem");
            while (s.Step()) {
                const QString values[] = { QString::number(s.Int(0)), s.Text(1), s.Text(2),
                    QStringLiteral("0"), QString::number(s.Int(3)), QString::number(s.Int(4)),
                    QStringLiteral("1"), WireDate(s.Int(5)), s.Text(6), QStringLiteral("0") };
                std::vector<std::pair<QString, QString>> item;
                for (std::size_t i = 0; i < std::size(kInboundFields); ++i)
                    item.emplace_back(QString::fromLatin1(kInboundFields[i]), values[i]);
                a.items.push_back(std::move(item));
            }
            a.outs.emplace_back(a.itemsElement, QString());
            return a;
        }
        if (op == QLatin1String("GetImageChunk")) {
            const int id = req.Int("MessageID", &ok);
            const int size = req.Int("ChunkSize", &ok);
            const int from = req.Int("From", &ok);
            if (!ok || size <= 0 || from < 0)
                return fail(kBadArgument);
            platform::SqliteStatement s(m_store.Db(),
                "SELECT substr(image, ? + 1, ?) FROM inbound WHERE id = ? AND username = ?");
            if (!s.Bind(1, qint64(from))
                     .Bind(2, qint64(size))
                     .Bind(3, qint64(id))
                     .Bind(4, user)
                     .Step())
                return fail(kNotFound);
            a.outs.emplace_back(QStringLiteral("Image"), QString::fromLatin1(s.Blob(0).toBase64()));
            if (req.Bool("MarkAsRead"))
                SetRead(id, user, true);
            return a;
        }
        if (op == QLatin1String("MarkMessage")) {
            const int id = req.Int("MessageID", &ok);
            if (!ok || !SetRead(id, user, req.Bool("Read")))
                return fail(kNotFound);
            return a;
        }
        if (op == QLatin1String("FaxStatusEx") || op == QLatin1String("FaxStatusXML")) {
            if (!ListAllowed(user))
                return fail(kTooManyRequests);
            // A stale list ignores the position it is asked for and answers from the top.
            const int last = m_stale ? 999999999 : req.Int("LastTransactionID", &ok);
            const int max = req.Int("MaxItems", &ok);
            if (!ok || max <= 0)
                return fail(kBadArgument);
            platform::SqliteStatement total(
                m_store.Db(), "SELECT count(*) FROM outbound WHERE username = ?");
            total.Bind(1, user).Step();
            platform::SqliteStatement s(m_store.Db(),
                QByteArray(QByteArray(kOutboundColumns)
                    + " WHERE username = ? AND id <= ? ORDER BY id DESC LIMIT ?")
                    .constData());
            s.Bind(1, user).Bind(2, qint64(last)).Bind(3, qint64(max));
            while (s.Step())
                a.items.push_back(OutboundItem(s));
            a.itemName = QStringLiteral("FaxItemEx");
            if (op == QLatin1String("FaxStatusEx")) {
                a.itemsElement = QStringLiteral("FaxStatusExResult");
            } else {
                QString xml = QStringLiteral("<FaxStatus>");
                for (const auto& item : a.items) {
                    xml += QStringLiteral("<FaxItem>");
                    for (const auto& [field, text] : item)
                        xml += QLatin1Char('<') + field + QLatin1Char('>') + text.toHtmlEscaped()
                            + QStringLiteral("</") + field + QLatin1Char('>');
                    xml += QStringLiteral("</FaxItem>");
                }
                a.result = xml + QStringLiteral("</FaxStatus>");
            }
            a.outs = { { QStringLiteral("TotalCount"), QString::number(total.Int(0)) },
                { QStringLiteral("ListSize"), QString::number(a.items.size()) },
                { QStringLiteral("ResultCode"), QStringLiteral("0") } };
            if (op == QLatin1String("FaxStatusXML"))
                a.items.clear();
            return a;
        }
        if (op == QLatin1String("FaxQuery")) {
            // "IN" with a list of transaction ids is the one query the stand-in answers.
            if (req.Text("Verb") != QLatin1String("IN"))
                return fail(kBadArgument);
            a.itemsElement = QStringLiteral("FaxQueryResult");
            a.itemName = QStringLiteral("FaxItemEx");
            const int max = req.Int("MaxItems", &ok);
            for (const QString& id :
                req.Text("VerbData").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                platform::SqliteStatement s(m_store.Db(),
                    QByteArray(QByteArray(kOutboundColumns) + " WHERE username = ? AND id = ?")
                        .constData());
                if (s.Bind(1, user).Bind(2, qint64(id.trimmed().toLongLong())).Step()
                    && (int(a.items.size()) < max || !ok))
                    a.items.push_back(OutboundItem(s));
            }
            a.outs = { { QStringLiteral("ResultCode"), QStringLiteral("0") } };
            return a;
        }
        if (op == QLatin1String("GetFaxImage")) {
            const int id = req.Int("TransactionID", &ok);
            platform::SqliteStatement s(
                m_store.Db(), "SELECT image FROM outbound WHERE id = ? AND username = ?");
            if (!ok || !s.Bind(1, qint64(id)).Bind(2, user).Step())
                return fail(kNotFound);
            a.outs.emplace_back(QStringLiteral("Image"), QString::fromLatin1(s.Blob(0).toBase64()));
            return a;
        }
        if (op == QLatin1String("ReSendFax")) {
            const int id = req.Int("TransactionID", &ok);
            platform::SqliteStatement s(m_store.Db(),
                "INSERT INTO outbound (parent, username, submitted, postpone, destination, contact,"
                " subject, csid, jobid, reply, pagesize, orientation, resolution, rendering,"
                " header, retries, pages, image) SELECT id, username, ?, postpone, ?, contact,"
                " subject, csid, jobid, reply, pagesize, orientation, resolution, rendering,"
                " header, retries, pages, image FROM outbound WHERE id = ? AND username = ?");
            s.Bind(1, QDateTime::currentMSecsSinceEpoch())
                .Bind(2, req.Text("FaxNumber"))
                .Bind(3, qint64(id))
                .Bind(4, user)
                .Step();
            if (!ok || !s.Ok() || sqlite3_changes(m_store.Db()) == 0)
                return fail(kNotFound);
            // The service answers the new fax's transaction id: 1 or more is success.
            a.result = QString::number(sqlite3_last_insert_rowid(m_store.Db()));
            return a;
        }
        if (op == QLatin1String("StartFileUpload")) {
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            m_uploads[id] = Upload { user, {}, false };
            a.outs.emplace_back(QStringLiteral("SessionID"), id);
            return a;
        }
        if (op == QLatin1String("SendfaxEx_2"))
            return SendFax(req, fail);
        return fail(kBadArgument);
    }

    template <typename Fail> Answer SendFax(const Request& req, Fail& fail)
    {
        Answer a;
        const QString user = req.Text("Username");
        const QStringList numbers = req.Text("FaxNumbers").split(QLatin1Char(';'));
        QStringList contacts = req.Text("Contacts").split(QLatin1Char(';'));
        const QStringList types = req.Text("FileTypes").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const QStringList sizes = req.Text("FileSizes").split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (numbers.isEmpty() || numbers.contains(QString()) || types.isEmpty()
            || types.size() != sizes.size())
            return fail(kBadArgument);
        // The contacts travel as a list parallel to the numbers: a different count means a
        // name split the list, and the service would pair names with the wrong numbers.
        if (contacts.size() != numbers.size())
            return fail(kBadArgument);
        const QByteArray inline_ = req.Bytes("FilesData");
        QByteArray image;
        qint64 offset = 0;
        std::vector<QString> used;
        for (const QString& entry : sizes) {
            const qsizetype slash = entry.indexOf(QStringLiteral("/sessionID="));
            bool ok = false;
            const qint64 size = entry.left(slash < 0 ? entry.size() : slash).toLongLong(&ok);
            if (!ok || size <= 0)
                return fail(kBadArgument);
            if (slash >= 0) {
                const QString id = entry.mid(slash + 11);
                auto found = m_uploads.find(id);
                if (found == m_uploads.end() || !found->second.closed
                    || found->second.data.size() != size
                    || found->second.username.compare(user, Qt::CaseInsensitive) != 0)
                    return fail(kUploadIncomplete);
                image += found->second.data;
                used.push_back(id);
            } else {
                if (offset + size > inline_.size())
                    return fail(kBadArgument);
                image += inline_.mid(offset, size);
                offset += size;
            }
        }
        for (const QString& id : used)
            m_uploads.erase(id);
        const int pages = std::max(1, CountTiffPages(image));
        qint64 first = 0;
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            platform::SqliteStatement s(m_store.Db(),
                "INSERT INTO outbound (parent, username, submitted, postpone, destination,"
                " contact, subject, csid, jobid, reply, pagesize, orientation, resolution,"
                " rendering, header, retries, pages, image) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?,"
                " ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            s.Bind(1, first)
                .Bind(2, user)
                .Bind(3, QDateTime::currentMSecsSinceEpoch())
                .Bind(4, req.Text("Postpone"))
                .Bind(5, numbers[i])
                .Bind(6, contacts[i])
                .Bind(7, req.Text("Subject"))
                .Bind(8, req.Text("CSID"))
                .Bind(9, req.Text("JobID"))
                .Bind(10, req.Text("ReplyAddress"))
                .Bind(11, req.Text("PageSize"))
                .Bind(12, req.Text("PageOrientation"))
                .Bind(13,
                    req.Bool("IsHighResolution") ? QStringLiteral("FINE")
                                                 : QStringLiteral("STANDARD"))
                .Bind(14,
                    req.Bool("IsFineRendering") ? QStringLiteral("FINE") : QStringLiteral("FAST"))
                .Bind(15, req.Text("PageHeader"))
                .Bind(16, qint64(req.Text("RetriesToPerform").toInt()))
                .Bind(17, qint64(pages))
                .Bind(18, image)
                .Step();
            if (!s.Ok())
                return fail(-3001);
            if (i == 0)
                first = sqlite3_last_insert_rowid(m_store.Db());
        }
        a.result = QString::number(first);
        return a;
    }

    // The number of pages of a TIFF image (its chain of directories); 0 for other files.
    static int CountTiffPages(const QByteArray& tiff)
    {
        if (tiff.size() < 8 || (!tiff.startsWith("II*") && !tiff.startsWith("MM")))
            return 0;
        const bool little = tiff.startsWith("II");
        auto read = [&](qint64 at, int bytes) -> qint64 {
            if (at < 0 || at + bytes > tiff.size())
                return -1;
            qint64 v = 0;
            for (int i = 0; i < bytes; ++i) {
                const auto b = static_cast<unsigned char>(tiff[at + (little ? bytes - 1 - i : i)]);
                v = (v << 8) | b;
            }
            return v;
        };
        int pages = 0;
        qint64 ifd = read(4, 4);
        while (ifd > 0 && pages < 10000) {
            const qint64 entries = read(ifd, 2);
            if (entries < 0)
                break;
            ++pages;
            ifd = read(ifd + 2 + entries * 12, 4);
        }
        return pages;
    }

    bool SetRead(int id, const QString& user, bool read)
    {
        platform::SqliteStatement s(
            m_store.Db(), "UPDATE inbound SET unread = ? WHERE id = ? AND username = ?");
        s.Bind(1, qint64(read ? 0 : 1)).Bind(2, qint64(id)).Bind(3, user).Step();
        return s.Ok() && sqlite3_changes(m_store.Db()) > 0;
    }

    struct Upload {
        QString username;
        QByteArray data;
        bool closed = false;
    };

    ServeOptions m_options;
    bool m_stale = false;
    ServiceStore m_store;
    std::mutex m_lock;
    QHash<QString, std::deque<qint64>> m_listRequests;
    std::map<QString, Upload> m_uploads;
};

std::atomic<bool> g_stop { false };
// The stop's notice: a byte written here wakes the serving thread at once.
int g_stopPipe[2] = { -1, -1 };

void Stop()
{
    g_stop = true;
    if (g_stopPipe[1] >= 0) {
        const char byte = 1;
        (void)!::write(g_stopPipe[1], &byte, 1);
    }
}

void OnSignal(int)
{
    Stop();
}

// Clients keep their connection for a session's calls, within bounds: an idle connection ends
// after a few seconds (ServeOptions::idleSeconds) and none serves more than a few hundred calls.
// Each kept connection holds a worker, so there are enough for several client processes at once.
constexpr int kKeepAliveCalls = 500;
constexpr int kWorkers = 32;

// What a "large" answer sends at most: more than any client of the suite takes.
constexpr std::size_t kLargeAnswerBytes = std::size_t(80) << 20;

// An answer whose document type declares entities that would grow to gigabytes if expanded.
QByteArray EntityBomb(const char* service)
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE Envelope [\n<!ENTITY e0 \"bomb\">\n";
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY e" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            doc += "&e" + QByteArray::number(i - 1) + ';';
        doc += "\">\n";
    }
    return doc + "]>\n<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        + "<soap:Body><" + service + ">&e9;</" + service + "></soap:Body></soap:Envelope>";
}

void Route(httplib::Server& server, Service& service, const char* scheme, int idleSeconds)
{
    server.set_keep_alive_timeout(idleSeconds);
    server.set_keep_alive_max_count(kKeepAliveCalls);
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // An answer's head and body go in two writes: without this the body of an answer on a kept
    // connection waits for the client's delayed acknowledgement (40 ms a call).
    server.set_tcp_nodelay(true);
    for (const char* name : { "inbound", "dfs" }) {
        const std::string path = std::string("/") + name + ".asmx";
        server.Get(path, [name, scheme](const httplib::Request& req, httplib::Response& res) {
            if (!req.has_param("WSDL") && !req.has_param("wsdl")) {
                res.status = 404;
                return;
            }
            const QByteArray base = QByteArray(scheme) + "://"
                + QByteArray::fromStdString(req.get_header_value("Host"));
            const QByteArray wsdl = MakeWsdl(name, base);
            res.set_content(wsdl.toStdString(), "text/xml; charset=utf-8");
        });
        server.Post(path, [name, &service](const httplib::Request& req, httplib::Response& res) {
            int status = 200;
            QString misbehaviour;
            const QByteArray answer
                = service.Handle(QByteArray::fromStdString(req.body), name, &status, &misbehaviour);
            if (misbehaviour == QLatin1String("garbage")) {
                res.set_content("<<this is not XML", "text/xml");
                return;
            }
            if (misbehaviour == QLatin1String("http500")) {
                res.status = 500;
                res.set_content("Internal Server Error", "text/plain");
                return;
            }
            if (misbehaviour == QLatin1String("close")) {
                // A provider that gives up ends the connection before any answer byte.
                res.set_content_provider(answer.size(), "text/xml",
                    [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
                return;
            }
            if (misbehaviour == QLatin1String("large")) {
                // Far more than any client takes: a stream of blanks that stops when the
                // client hangs up.
                res.set_chunked_content_provider("text/xml",
                    [sent = std::size_t(0)](std::size_t, httplib::DataSink& sink) mutable {
                        static const std::string kBlanks(std::size_t(1) << 20, ' ');
                        if (sent >= kLargeAnswerBytes) {
                            sink.done();
                            return true;
                        }
                        if (!sink.write(kBlanks.data(), kBlanks.size()))
                            return false;
                        sent += kBlanks.size();
                        return true;
                    });
                return;
            }
            if (misbehaviour == QLatin1String("entities")) {
                res.set_content(EntityBomb(name).toStdString(), "text/xml");
                return;
            }
            if (misbehaviour == QLatin1String("slow"))
                std::this_thread::sleep_for(std::chrono::seconds(3));
            res.status = status;
            res.set_content(answer.toStdString(), "text/xml; charset=utf-8");
        });
    }
}

// Ends the reading side of the connections clients keep to the given ports. At a stop the HTTP
// library's workers would wait out a kept connection's idle time before they look at it; so
// each sees its connection end at once, while an answer being written still goes out.
void EndKeptConnections(int httpPort, int httpsPort)
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local {};
        sockaddr_in peer {};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || local.sin_family != AF_INET
            || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        const int port = ntohs(local.sin_port);
        if (port == httpPort || port == httpsPort)
            ::shutdown(fd, SHUT_RD);
    }
    ::closedir(fds);
}

} // namespace

int Serve(const ServeOptions& options)
{
    Service service(options);
    const QString certFolder
        = options.certFolder.isEmpty() ? DataFolder() + QStringLiteral("/tls") : options.certFolder;
    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    Route(http, service, "http", options.idleSeconds);
    // Each root has its own ports, chosen by its set-up: services of several roots never meet.
    const int httpWanted = options.httpPort == kPortOfRoot ? PortOfRoot(false) : options.httpPort;
    int httpPort = httpWanted == 0 ? http.bind_to_any_port("127.0.0.1")
                                   : (http.bind_to_port("127.0.0.1", httpWanted) ? httpWanted : -1);
    if (httpPort <= 0) {
        std::cerr << "InterfaxService: cannot listen on the http port\n";
        return 1;
    }
    int httpsPort = -1;
    if (options.httpsPort != -1) {
        https = std::make_unique<httplib::SSLServer>(
            QFile::encodeName(certFolder + QStringLiteral("/server.pem")).constData(),
            QFile::encodeName(certFolder + QStringLiteral("/server.key")).constData());
        if (!https->is_valid()) {
            std::cerr << "InterfaxService: cannot load the certificate from "
                      << certFolder.toStdString() << "\n";
            return 1;
        }
        Route(*https, service, "https", options.idleSeconds);
        const int httpsWanted
            = options.httpsPort == kPortOfRoot ? PortOfRoot(true) : options.httpsPort;
        httpsPort = httpsWanted == 0
            ? https->bind_to_any_port("127.0.0.1")
            : (https->bind_to_port("127.0.0.1", httpsWanted) ? httpsWanted : -1);
        if (httpsPort <= 0) {
            std::cerr << "InterfaxService: cannot listen on the https port\n";
            return 1;
        }
    }
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::cerr << "InterfaxService: cannot make the stop's pipe\n";
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    if (options.exitWithStdin) {
        // The starter holds our standard input: when it ends, even by a crash, so do we.
        std::thread([] {
            char buffer[256];
            while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
            Stop();
        }).detach();
    }
    std::thread httpThread([&] { http.listen_after_bind(); });
    std::thread httpsThread([&] {
        if (https)
            https->listen_after_bind();
    });
    // A stop before a server's loop has begun would be lost and its thread never end: the
    // service is ready once both loops run, which they do at once.
    const auto started = std::chrono::steady_clock::now();
    while ((!http.is_running() || (https && !https->is_running()))
        && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
        std::this_thread::yield();

    QString address = QStringLiteral("http 127.0.0.1:%1\n").arg(httpPort);
    if (httpsPort > 0)
        address += QStringLiteral("https 127.0.0.1:%1\n").arg(httpsPort);
    const QString addressFile = DataFolder() + QStringLiteral("/address");
    if (auto written = platform::WriteWholeFile(addressFile, address.toUtf8()); !written)
        std::cerr << "InterfaxService: cannot write " << addressFile.toStdString() << ": "
                  << written.error().toStdString() << "\n";
    std::cout << "ready http 127.0.0.1:" << httpPort << " https 127.0.0.1:" << httpsPort
              << std::endl;
    while (!g_stop) {
        pollfd stop { g_stopPipe[0], POLLIN, 0 };
        (void)::poll(&stop, 1, -1);
    }
    http.stop();
    if (https)
        https->stop();
    EndKeptConnections(httpPort, httpsPort);
    httpThread.join();
    httpsThread.join();
    return 0;
}

} // namespace interfax_service
