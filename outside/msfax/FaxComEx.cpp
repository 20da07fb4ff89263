#include "outside/msfax/FaxComEx.h"

#include "outside/msfax/ArchiveTags.h"
#include "outside/msfax/FaxClient.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/telvox/EngineClient.h"
#include "platform/com/NamedObject.h"
#include "platform/core/Text.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace msfax {

namespace {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;
using platform::com::VariantArray;

using platform::Latin1;

std::unexpected<ComError> Error(const QString& text)
{
    return std::unexpected(ComError { platform::com::kDispEException, text });
}

std::unexpected<ComError> BadArguments()
{
    return std::unexpected(
        ComError { platform::com::kDispEBadParamCount, Latin1("wrong number of arguments") });
}

// The connection of one server object to the fax service; the objects reached from the
// server share it.
struct Link {
    std::unique_ptr<telvox::EngineClient> client;

    std::expected<QJsonObject, ComError> Ask(QJsonObject request)
    {
        if (!client)
            return Error(Latin1("the fax server is not connected"));
        auto answer = client->Request(std::move(request), 30000);
        if (!answer)
            return std::unexpected(
                ComError { kErrorNoAnswer, Latin1("the fax service does not answer") });
        if (!answer->value(Latin1("ok")).toBool())
            return Error(
                answer->value(Latin1("error")).toString(Latin1("the fax service refused")));
        return *answer;
    }
};
using LinkPtr = std::shared_ptr<Link>;

InvokeResult ConnectLink(Link& link, const QString& name)
{
    auto client = ConnectFaxServerClient(name);
    if (!client) {
        if (client.error() == ServerUnreachable::OtherComputer)
            return Error(Latin1("the fax server ") + name.trimmed() + Latin1(" cannot be reached"));
        return Error(Latin1("the fax service is not running"));
    }
    link.client = std::move(*client);
    return Variant();
}

Variant Date(const QJsonObject& o, const char* name)
{
    const qint64 ms = o.value(Latin1(name)).toInteger();
    return ms > 0 ? Variant(QDateTime::fromMSecsSinceEpoch(ms)) : Variant(QDateTime());
}

Variant Int(const QJsonObject& o, const char* name)
{
    return Variant(static_cast<std::int32_t>(o.value(Latin1(name)).toInteger()));
}

Variant Text(const QJsonObject& o, const char* name)
{
    return Variant(o.value(Latin1(name)).toString());
}

// The members every object here is built from: a getter, and a putter for settable ones.
class Object : public platform::com::NamedObject {
protected:
    using Getter = std::function<InvokeResult(std::vector<Variant>&)>;
    using Putter = std::function<InvokeResult(const Variant&)>;

    void Member_(const char* name, Getter get, Putter put = {})
    {
        Setter set;
        if (put)
            set = [put = std::move(put)](
                      const Variant& value, std::vector<Variant>&) { return put(value); };
        AddProperty(Latin1(name), std::move(get), std::move(set));
    }
    void ReadOnly(const char* name, std::function<Variant()> get)
    {
        Member_(name, [get](std::vector<Variant>&) -> InvokeResult { return get(); });
    }
    // A property kept in a record, set as text.
    void TextField(const char* name, QJsonObject* record, const char* key)
    {
        Member_(
            name,
            [record, key](std::vector<Variant>&) -> InvokeResult { return Text(*record, key); },
            [record, key](const Variant& v) -> InvokeResult {
                auto text = v.ToText();
                if (!text)
                    return std::unexpected(text.error());
                record->insert(Latin1(key), *text);
                return Variant();
            });
    }
};

// A 1-based collection of objects.
class Collection : public Object {
public:
    explicit Collection(std::vector<DispatchPtr> items)
        : m_items(std::move(items))
    {
        ReadOnly("Count", [this] { return Variant(static_cast<std::int32_t>(m_items.size())); });
        Member_("Item", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return BadArguments();
            auto index = args[0].ToInt32();
            if (!index)
                return std::unexpected(index.error());
            if (*index < 1 || *index > static_cast<std::int32_t>(m_items.size()))
                return Error(Latin1("the index is out of range"));
            return Variant(m_items[static_cast<size_t>(*index - 1)]);
        });
    }

private:
    std::vector<DispatchPtr> m_items;
};

InvokeResult CopyFile(const QString& from, const std::vector<Variant>& args)
{
    if (args.size() != 1)
        return BadArguments();
    auto target = args[0].ToText();
    if (!target)
        return std::unexpected(target.error());
    if (from.isEmpty() || !QFile::exists(from))
        return Error(Latin1("the fax has no image yet"));
    const QString temporary = *target + Latin1(".copying");
    QFile::remove(temporary);
    // Copied beside the target and renamed, so a reader never sees half an image.
    if (!QFile::copy(from, temporary)) {
        QFile::remove(temporary);
        return Error(Latin1("the image cannot be written to ") + *target);
    }
    QFile::remove(*target);
    if (!QFile::rename(temporary, *target)) {
        QFile::remove(temporary);
        return Error(Latin1("the image cannot be written to ") + *target);
    }
    return Variant();
}

class Recipient : public Object {
public:
    explicit Recipient(QJsonObject record = {})
        : m_record(std::move(record))
    {
        TextField("FaxNumber", &m_record, "number");
        TextField("Name", &m_record, "name");
    }
    QJsonObject m_record;
};

class Sender : public Object {
public:
    explicit Sender(QJsonObject record = {})
        : m_record(std::move(record))
    {
        // Keys are the cover page field names after "Sender".
        TextField("BillingCode", &m_record, "BillingCode");
        TextField("City", &m_record, "City");
        TextField("Company", &m_record, "Company");
        TextField("Country", &m_record, "Country");
        TextField("Department", &m_record, "Department");
        TextField("Email", &m_record, "Email");
        TextField("FaxNumber", &m_record, "FaxNumber");
        TextField("HomePhone", &m_record, "HomePhone");
        TextField("Name", &m_record, "Name");
        TextField("TSID", &m_record, "TSID");
        TextField("OfficeLocation", &m_record, "OfficeLocation");
        TextField("OfficePhone", &m_record, "OfficePhone");
        TextField("State", &m_record, "State");
        TextField("StreetAddress", &m_record, "Address");
        TextField("Title", &m_record, "Title");
        TextField("ZipCode", &m_record, "ZipCode");
    }
    QJsonObject m_record;
};

// A job of the outgoing or incoming queue, or a message of an archive: a snapshot that
// Refresh renews.
class Item : public Object {
public:
    Item(LinkPtr link, QString folder, QJsonObject record)
        : m_link(std::move(link))
        , m_folder(std::move(folder))
        , m_record(std::move(record))
    {
        const bool job = m_folder == u"out" || m_folder == u"in";
        const bool outgoing = m_folder == u"out" || m_folder == u"sent";
        ReadOnly("Id", [this] { return Variant(HexId(m_record.value(Latin1("id")).toInteger())); });
        ReadOnly("TSID", [this] { return Text(m_record, "tsid"); });
        ReadOnly("CSID", [this] { return Text(m_record, "csid"); });
        ReadOnly("Pages", [this] { return Int(m_record, "pages"); });
        ReadOnly("Size", [this] { return Int(m_record, "size"); });
        ReadOnly("TransmissionStart", [this] { return Date(m_record, "transmissionStart"); });
        ReadOnly("TransmissionEnd", [this] { return Date(m_record, "transmissionEnd"); });
        // The service never retries a failed fax.
        ReadOnly("Retries", [] { return Variant(std::int32_t { 0 }); });
        Member_("CopyTiff", [this](std::vector<Variant>& args) {
            return CopyFile(m_record.value(Latin1("file")).toString(), args);
        });
        if (outgoing) {
            ReadOnly("Subject", [this] { return Text(m_record, "subject"); });
            ReadOnly("DocumentName", [this] { return Text(m_record, "documentName"); });
            ReadOnly("Priority", [this] { return Int(m_record, "priority"); });
            ReadOnly("SubmissionTime", [this] { return Date(m_record, "submissionTime"); });
            ReadOnly("OriginalScheduledTime",
                [this] { return Date(m_record, "originalScheduledTime"); });
            ReadOnly("Recipient", [this] {
                return Variant(DispatchPtr(std::make_shared<Recipient>(
                    QJsonObject { { Latin1("number"), m_record.value(Latin1("number")) },
                        { Latin1("name"), m_record.value(Latin1("name")) } })));
            });
            ReadOnly("Sender", [this] {
                return Variant(DispatchPtr(
                    std::make_shared<Sender>(m_record.value(Latin1("sender")).toObject())));
            });
            // Each job is its own submission: the service sends no broadcasts of its own.
            ReadOnly("SubmissionId",
                [this] { return Variant(HexId(m_record.value(Latin1("id")).toInteger())); });
        } else {
            ReadOnly("CallerId", [this] { return Text(m_record, "callerId"); });
            ReadOnly("DeviceName", [this] { return Text(m_record, "deviceName"); });
            ReadOnly("RoutingInformation", [] { return Variant(QString()); });
        }
        if (m_folder == u"sent")
            ReadOnly("DeviceName", [this] { return Text(m_record, "deviceName"); });
        if (m_folder == u"out") {
            ReadOnly("DeviceId", [this] { return Int(m_record, "deviceId"); });
            ReadOnly("ScheduledTime", [this] {
                return Date(m_record,
                    m_record.contains(Latin1("scheduledTime")) ? "scheduledTime"
                                                               : "originalScheduledTime");
            });
            ReadOnly("ReceiptType", [this] { return Int(m_record, "receiptType"); });
            ReadOnly("GroupBroadcastReceipts", [] { return Variant(false); });
            ReadOnly("ExtendedStatusCode", [this] { return Int(m_record, "extendedStatusCode"); });
            ReadOnly("ExtendedStatus", [this] { return Text(m_record, "extendedStatus"); });
        }
        if (job) {
            ReadOnly("Status", [this] { return Int(m_record, "status"); });
            ReadOnly("AvailableOperations", [this] { return Int(m_record, "operations"); });
            ReadOnly("CurrentPage", [this] { return Int(m_record, "currentPage"); });
            Member_("Refresh", [this](std::vector<Variant>&) -> InvokeResult {
                auto answer
                    = m_link->Ask({ { Latin1("op"), Latin1("get") }, { Latin1("folder"), m_folder },
                        { Latin1("id"), m_record.value(Latin1("id")) } });
                if (!answer)
                    return std::unexpected(answer.error());
                m_record = answer->value(Latin1("item")).toObject();
                return Variant();
            });
            for (const char* action : { "Cancel", "Pause", "Resume", "Restart" })
                Member_(action, [this, action](std::vector<Variant>&) -> InvokeResult {
                    auto answer = m_link->Ask(
                        { { Latin1("op"), Latin1("jobOp") }, { Latin1("folder"), m_folder },
                            { Latin1("id"), m_record.value(Latin1("id")) },
                            { Latin1("action"), Latin1(action).toLower() } });
                    if (!answer)
                        return std::unexpected(answer.error());
                    return Variant();
                });
        } else {
            Member_("Delete", [this](std::vector<Variant>&) -> InvokeResult {
                auto answer = m_link->Ask(
                    { { Latin1("op"), Latin1("deleteMessage") }, { Latin1("folder"), m_folder },
                        { Latin1("id"), m_record.value(Latin1("id")) } });
                if (!answer)
                    return std::unexpected(answer.error());
                return Variant();
            });
        }
    }

private:
    LinkPtr m_link;
    QString m_folder;
    QJsonObject m_record;
};

std::expected<std::vector<DispatchPtr>, ComError> ItemsOf(
    const LinkPtr& link, const QString& folder)
{
    auto answer = link->Ask({ { Latin1("op"), Latin1("list") }, { Latin1("folder"), folder } });
    if (!answer)
        return std::unexpected(answer.error());
    std::vector<DispatchPtr> items;
    for (const QJsonValue& v : answer->value(Latin1("items")).toArray())
        items.push_back(std::make_shared<Item>(link, folder, v.toObject()));
    return items;
}

InvokeResult ItemById(const LinkPtr& link, const QString& folder, const std::vector<Variant>& args)
{
    if (args.size() != 1)
        return BadArguments();
    auto text = args[0].ToText();
    if (!text)
        return std::unexpected(text.error());
    const qint64 id = IdOfHex(*text);
    if (id == 0)
        return Error(Latin1("no such id: ") + *text);
    auto answer = link->Ask(
        { { Latin1("op"), Latin1("get") }, { Latin1("folder"), folder }, { Latin1("id"), id } });
    if (!answer)
        return std::unexpected(answer.error());
    return Variant(DispatchPtr(
        std::make_shared<Item>(link, folder, answer->value(Latin1("item")).toObject())));
}

// An archive's messages walked one by one.
class MessageIterator : public Object {
public:
    explicit MessageIterator(std::vector<DispatchPtr> messages)
        : m_messages(std::move(messages))
    {
        ReadOnly("AtEOF", [this] { return Variant(m_at >= m_messages.size()); });
        ReadOnly("PrefetchSize", [] { return Variant(std::int32_t { 100 }); });
        Member_("MoveFirst", [this](std::vector<Variant>&) -> InvokeResult {
            m_at = 0;
            return Variant();
        });
        Member_("MoveNext", [this](std::vector<Variant>&) -> InvokeResult {
            if (m_at < m_messages.size())
                ++m_at;
            return Variant();
        });
        Member_("Message", [this](std::vector<Variant>&) -> InvokeResult {
            if (m_at >= m_messages.size())
                return Error(Latin1("the iterator is past the last message"));
            return Variant(m_messages[m_at]);
        });
    }

private:
    std::vector<DispatchPtr> m_messages;
    size_t m_at = 0;
};

class Queue : public Object {
public:
    Queue(LinkPtr link, QString folder)
        : m_link(std::move(link))
        , m_folder(std::move(folder))
    {
        Member_("GetJobs", [this](std::vector<Variant>&) -> InvokeResult {
            auto items = ItemsOf(m_link, m_folder);
            if (!items)
                return std::unexpected(items.error());
            return Variant(DispatchPtr(std::make_shared<Collection>(std::move(*items))));
        });
        Member_("GetJob",
            [this](std::vector<Variant>& args) { return ItemById(m_link, m_folder, args); });
        ReadOnly("Blocked", [] { return Variant(false); });
        if (m_folder == u"out") {
            Member_(
                "Paused", [this](std::vector<Variant>&) -> InvokeResult { return m_paused; },
                [this](const Variant& v) -> InvokeResult {
                    auto paused = v.ToBool();
                    if (!paused)
                        return std::unexpected(paused.error());
                    m_paused = *paused;
                    return Variant();
                });
            Member_("Refresh", [this](std::vector<Variant>&) -> InvokeResult { return Refresh(); });
            Member_("Save", [this](std::vector<Variant>&) -> InvokeResult {
                auto answer = m_link->Ask(
                    { { Latin1("op"), Latin1("setQueue") }, { Latin1("paused"), m_paused } });
                if (!answer)
                    return std::unexpected(answer.error());
                return Variant();
            });
            (void)Refresh();
        }
    }

private:
    InvokeResult Refresh()
    {
        auto answer = m_link->Ask({ { Latin1("op"), Latin1("queue") } });
        if (!answer)
            return std::unexpected(answer.error());
        m_paused = answer->value(Latin1("paused")).toBool();
        return Variant();
    }

    LinkPtr m_link;
    QString m_folder;
    bool m_paused = false;
};

class Archive : public Object {
public:
    Archive(LinkPtr link, QString folder)
        : m_link(std::move(link))
        , m_folder(std::move(folder))
    {
        Member_("GetMessages", [this](std::vector<Variant>&) -> InvokeResult {
            auto items = ItemsOf(m_link, m_folder);
            if (!items)
                return std::unexpected(items.error());
            return Variant(DispatchPtr(std::make_shared<MessageIterator>(std::move(*items))));
        });
        Member_("GetMessage",
            [this](std::vector<Variant>& args) { return ItemById(m_link, m_folder, args); });
        ReadOnly("ArchiveFolder", [this] {
            return Variant(m_folder == u"inbox" ? InboxArchiveFolder() : SentArchiveFolder());
        });
        Member_("Refresh", [](std::vector<Variant>&) -> InvokeResult { return Variant(); });
    }

private:
    LinkPtr m_link;
    QString m_folder;
};

class Folders : public Object {
public:
    explicit Folders(const LinkPtr& link)
    {
        for (const auto& [name, folder] :
            { std::pair { "OutgoingQueue", "out" }, std::pair { "IncomingQueue", "in" } })
            ReadOnly(name, [link, folder] {
                return Variant(DispatchPtr(std::make_shared<Queue>(link, Latin1(folder))));
            });
        for (const auto& [name, folder] :
            { std::pair { "IncomingArchive", "inbox" }, std::pair { "OutgoingArchive", "sent" } })
            ReadOnly(name, [link, folder] {
                return Variant(DispatchPtr(std::make_shared<Archive>(link, Latin1(folder))));
            });
    }
};

// The one fax device, or (for the older model) its port; changes reach the service on Save,
// a port's at once.
class Device : public Object {
public:
    Device(LinkPtr link, QJsonObject record, bool port)
        : m_link(std::move(link))
        , m_record(std::move(record))
    {
        auto intField = [this](const char* name, const char* key, int low, int high) {
            Member_(
                name,
                [this, key](std::vector<Variant>&) -> InvokeResult { return Int(m_record, key); },
                [this, key, low, high](const Variant& v) -> InvokeResult {
                    auto n = v.ToInt32();
                    if (!n)
                        return std::unexpected(n.error());
                    if (*n < low || *n > high)
                        return Error(Latin1("the value is out of range"));
                    m_record.insert(Latin1(key), *n);
                    return m_port ? Save() : Variant();
                });
        };
        m_port = port;
        ReadOnly("Id", [] { return Variant(std::int32_t { 1 }); });
        ReadOnly("DeviceName", [this] { return Text(m_record, "name"); });
        ReadOnly("Name", [this] { return Text(m_record, "name"); });
        TextField("CSID", &m_record, "csid");
        TextField("TSID", &m_record, "tsid");
        if (port) {
            ReadOnly("CanModify", [] { return Variant(true); });
            Member_(
                "Receive",
                [this](std::vector<Variant>&) -> InvokeResult {
                    return Variant(m_record.value(Latin1("receiveMode")).toInt() == 1);
                },
                [this](const Variant& v) -> InvokeResult {
                    auto on = v.ToBool();
                    if (!on)
                        return std::unexpected(on.error());
                    m_record.insert(Latin1("receiveMode"), *on ? 1 : 0);
                    return Save();
                });
            intField("Rings", "rings", 0, 99);
        } else {
            intField("ReceiveMode", "receiveMode", 0, 2);
            intField("RingsBeforeAnswer", "rings", 0, 99);
            Member_(
                "SendEnabled",
                [this](std::vector<Variant>&) -> InvokeResult {
                    return Variant(m_record.value(Latin1("sendEnabled")).toBool());
                },
                [this](const Variant& v) -> InvokeResult {
                    auto on = v.ToBool();
                    if (!on)
                        return std::unexpected(on.error());
                    m_record.insert(Latin1("sendEnabled"), *on);
                    return Variant();
                });
            Member_("Save", [this](std::vector<Variant>&) { return Save(); });
        }
    }

private:
    InvokeResult Save()
    {
        auto answer = m_link->Ask(
            { { Latin1("op"), Latin1("setDevice") }, { Latin1("device"), m_record } });
        if (!answer)
            return std::unexpected(answer.error());
        return Variant();
    }

    LinkPtr m_link;
    QJsonObject m_record;
    bool m_port = false;
};

// A job's status as its change event gives it: what the job changed to, whatever it is now.
class JobStatus : public Object {
public:
    explicit JobStatus(int status)
    {
        ReadOnly("Status", [status] { return Variant(static_cast<std::int32_t>(status)); });
    }
};

const platform::com::EventInfo kEvents[] = {
    { kOnIncomingJobAdded, 1, Latin1("OnIncomingJobAdded") },
    { kOnIncomingJobRemoved, 2, Latin1("OnIncomingJobRemoved") },
    { kOnIncomingJobChanged, 3, Latin1("OnIncomingJobChanged") },
    { kOnOutgoingJobAdded, 4, Latin1("OnOutgoingJobAdded") },
    { kOnOutgoingJobRemoved, 5, Latin1("OnOutgoingJobRemoved") },
    { kOnOutgoingJobChanged, 6, Latin1("OnOutgoingJobChanged") },
    { kOnIncomingMessageAdded, 7, Latin1("OnIncomingMessageAdded") },
    { kOnIncomingMessageRemoved, 8, Latin1("OnIncomingMessageRemoved") },
    { kOnOutgoingMessageAdded, 9, Latin1("OnOutgoingMessageAdded") },
    { kOnOutgoingMessageRemoved, 10, Latin1("OnOutgoingMessageRemoved") },
};

// The older model's job collection over the queue; defined with its jobs below.
InvokeResult OlderModelJobs(const LinkPtr& link);

class FaxServer : public Object, public std::enable_shared_from_this<FaxServer> {
public:
    FaxServer()
        : m_link(std::make_shared<Link>())
    {
        for (const auto& event : kEvents)
            AddEvent(event.name, event.dispId);
        Member_("Connect", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return BadArguments();
            return Connect(args[0].ToText().value_or(Latin1("?")));
        });
        Member_("Disconnect", [this](std::vector<Variant>&) -> InvokeResult {
            m_link->client.reset();
            m_serverName.clear();
            return Variant();
        });
        ReadOnly("ServerName", [this] { return Variant(m_serverName); });
        Member_("ListenToServerEvents", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return BadArguments();
            auto mask = args[0].ToInt32();
            if (!mask)
                return std::unexpected(mask.error());
            return Listen(*mask);
        });
        Member_("GetDevices", [this](std::vector<Variant>&) { return Devices(false); });
        Member_("GetPorts", [this](std::vector<Variant>&) { return Devices(true); });
        ReadOnly(
            "Folders", [this] { return Variant(DispatchPtr(std::make_shared<Folders>(m_link))); });
        // The older model's queue, as a Windows 2000 fax server answers it.
        Member_("GetJobs", [this](std::vector<Variant>&) { return OlderModelJobs(m_link); });
        // The older model's switch for the whole outgoing queue.
        Member_(
            "PauseServerQueue",
            [this](std::vector<Variant>&) -> InvokeResult {
                auto answer = m_link->Ask({ { Latin1("op"), Latin1("queue") } });
                if (!answer)
                    return std::unexpected(answer.error());
                return Variant(answer->value(Latin1("paused")).toBool());
            },
            [this](const Variant& v) -> InvokeResult {
                auto paused = v.ToBool();
                if (!paused)
                    return std::unexpected(paused.error());
                auto answer = m_link->Ask(
                    { { Latin1("op"), Latin1("setQueue") }, { Latin1("paused"), *paused } });
                if (!answer)
                    return std::unexpected(answer.error());
                return Variant();
            });
    }

    const LinkPtr& GetLink() const { return m_link; }

private:
    InvokeResult Connect(const QString& name)
    {
        auto connected = ConnectLink(*m_link, name);
        if (connected)
            m_serverName = name.trimmed();
        return connected;
    }

    InvokeResult Listen(int mask)
    {
        if (!m_link->client)
            return Error(Latin1("the fax server is not connected"));
        if (mask != 0 && !m_subscribed) {
            std::weak_ptr<FaxServer> self = weak_from_this();
            m_subscribed = m_link->client->Subscribe([self](const QJsonObject& event) {
                if (auto server = self.lock())
                    server->Fire(event);
            });
            if (!m_subscribed)
                return Error(Latin1("the fax service does not send events"));
        }
        auto answer = m_link->Ask({ { Latin1("op"), Latin1("listen") }, { Latin1("mask"), mask } });
        if (!answer)
            return std::unexpected(answer.error());
        return Variant();
    }

    void Fire(const QJsonObject& event)
    {
        const QString name = u"On" + event.value(Latin1("event")).toString();
        for (const auto& info : kEvents) {
            if (info.name != name)
                continue;
            std::vector<Variant> args { Variant(DispatchPtr(shared_from_this())),
                Variant(event.value(Latin1("id")).toString()) };
            if (event.contains(Latin1("status")))
                args.emplace_back(DispatchPtr(
                    std::make_shared<JobStatus>(event.value(Latin1("status")).toInt())));
            FireEvent(info.name, args);
        }
    }

    InvokeResult Devices(bool ports)
    {
        auto answer = m_link->Ask({ { Latin1("op"), Latin1("device") } });
        if (!answer)
            return std::unexpected(answer.error());
        std::vector<DispatchPtr> devices { std::make_shared<Device>(
            m_link, answer->value(Latin1("device")).toObject(), ports) };
        return Variant(DispatchPtr(std::make_shared<Collection>(std::move(devices))));
    }

    LinkPtr m_link;
    QString m_serverName;
    bool m_subscribed = false;
};

class Recipients : public Object {
public:
    Recipients()
    {
        ReadOnly("Count", [this] { return Variant(static_cast<std::int32_t>(m_items.size())); });
        Member_("Item", [this](std::vector<Variant>& args) -> InvokeResult {
            const int index = args.size() == 1 ? args[0].ToInt32().value_or(0) : 0;
            if (index < 1 || index > static_cast<int>(m_items.size()))
                return Error(Latin1("the index is out of range"));
            return Variant(DispatchPtr(m_items[static_cast<size_t>(index - 1)]));
        });
        Member_("Add", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.empty() || args.size() > 2)
                return BadArguments();
            auto number = args[0].ToText();
            auto name = args.size() > 1 ? args[1].ToText() : QString();
            if (!number || !name)
                return Error(Latin1("a recipient's number and name are texts"));
            auto recipient = std::make_shared<Recipient>(
                QJsonObject { { Latin1("number"), *number }, { Latin1("name"), *name } });
            m_items.push_back(recipient);
            return Variant(DispatchPtr(recipient));
        });
        Member_("Remove", [this](std::vector<Variant>& args) -> InvokeResult {
            const int index = args.size() == 1 ? args[0].ToInt32().value_or(0) : 0;
            if (index < 1 || index > static_cast<int>(m_items.size()))
                return Error(Latin1("the index is out of range"));
            m_items.erase(m_items.begin() + index - 1);
            return Variant();
        });
    }
    std::vector<std::shared_ptr<Recipient>> m_items;
};

// A local cover page named without its folder is the user's own cover page of that name.
QString LocalCoverPage(const QString& name)
{
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    return PersonalCoverPageFolder() + u'/' + name;
}

// Hands a document to the service; the new jobs' ids as decimal texts, one a recipient.
std::expected<QJsonArray, ComError> SubmitDocument(
    Link& link, QJsonObject doc, const QJsonArray& recipients)
{
    if (doc.value(Latin1("coverPageType")).toInt() == kCoverLocal)
        doc.insert(Latin1("coverPage"), LocalCoverPage(doc.value(Latin1("coverPage")).toString()));
    const QString body = doc.value(Latin1("body")).toString();
    if (!body.isEmpty())
        doc.insert(Latin1("body"), QFileInfo(body).absoluteFilePath());
    auto answer = link.Ask({ { Latin1("op"), Latin1("submit") }, { Latin1("document"), doc },
        { Latin1("recipients"), recipients } });
    if (!answer)
        return std::unexpected(answer.error());
    return answer->value(Latin1("ids")).toArray();
}

class Document : public Object {
public:
    Document()
        : m_recipients(std::make_shared<Recipients>())
        , m_sender(std::make_shared<Sender>())
    {
        TextField("Body", &m_record, "body");
        TextField("Subject", &m_record, "subject");
        TextField("Note", &m_record, "note");
        TextField("DocumentName", &m_record, "documentName");
        TextField("CoverPage", &m_record, "coverPage");
        TextField("ReceiptAddress", &m_record, "receiptAddress");
        IntField("Priority", "priority", 0, 2);
        IntField("ScheduleType", "scheduleType", 0, 2);
        IntField("CoverPageType", "coverPageType", 0, 2);
        IntField("ReceiptType", "receiptType", 0, 4);
        Member_(
            "AttachFaxToReceipt",
            [this](std::vector<Variant>&) -> InvokeResult {
                return Variant(m_record.value(Latin1("attachFaxToReceipt")).toBool());
            },
            [this](const Variant& v) -> InvokeResult {
                m_record.insert(Latin1("attachFaxToReceipt"), v.ToBool().value_or(false));
                return Variant();
            });
        Member_(
            "ScheduleTime",
            [this](
                std::vector<Variant>&) -> InvokeResult { return Date(m_record, "scheduleTime"); },
            [this](const Variant& v) -> InvokeResult {
                const auto* at = std::get_if<QDateTime>(&v.Raw());
                if (!at)
                    return std::unexpected(ComError {
                        platform::com::kDispETypeMismatch, Latin1("ScheduleTime is a date") });
                m_record.insert(
                    Latin1("scheduleTime"), at->isValid() ? at->toMSecsSinceEpoch() : 0);
                return Variant();
            });
        ReadOnly("Recipients", [this] { return Variant(DispatchPtr(m_recipients)); });
        ReadOnly("Sender", [this] { return Variant(DispatchPtr(m_sender)); });
        Member_("ConnectedSubmit", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return BadArguments();
            auto* server = dynamic_cast<FaxServer*>(args[0].ToObject().get());
            if (!server)
                return Error(Latin1("ConnectedSubmit needs a fax server object"));
            return Submit(server->GetLink());
        });
    }

private:
    void IntField(const char* name, const char* key, int low, int high)
    {
        Member_(
            name, [this, key](std::vector<Variant>&) -> InvokeResult { return Int(m_record, key); },
            [this, key, low, high](const Variant& v) -> InvokeResult {
                auto n = v.ToInt32();
                if (!n)
                    return std::unexpected(n.error());
                if (*n < low || *n > high)
                    return Error(Latin1("the value is out of range"));
                m_record.insert(Latin1(key), *n);
                return Variant();
            });
    }

    InvokeResult Submit(const LinkPtr& link)
    {
        if (m_recipients->m_items.empty())
            return Error(Latin1("the document has no recipient"));
        QJsonObject doc = m_record;
        doc.insert(Latin1("sender"), m_sender->m_record);
        QJsonArray recipients;
        for (const auto& r : m_recipients->m_items)
            recipients.append(r->m_record);
        auto ids = SubmitDocument(*link, std::move(doc), recipients);
        if (!ids)
            return std::unexpected(ids.error());
        VariantArray result;
        for (const QJsonValue& id : *ids)
            result.emplace_back(id.toString());
        return Variant(std::move(result));
    }

    QJsonObject m_record { { Latin1("priority"), 1 } };
    std::shared_ptr<Recipients> m_recipients;
    std::shared_ptr<Sender> m_sender;
};

// The older model. Its queue shows the same jobs as the newer one, with decimal job ids and
// texts for their states; it has no archives of its own: the archived images carry their
// properties (ArchiveTags.h), read by the TIFF reader below.

QString QueueStatusText(int status)
{
    switch (status) {
    case kJobPending:
        return Latin1("Pending");
    case kJobInProgress:
        return Latin1("Sending");
    case kJobFailed:
        return Latin1("Failed");
    case kJobPaused:
        return Latin1("Paused");
    case kJobRetriesExceeded:
        return Latin1("Retries exceeded");
    case kJobCompleted:
        return Latin1("Completed");
    case kJobCanceled:
        return Latin1("Canceled");
    default:
        return QString();
    }
}

QString LoginName()
{
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_name ? QString::fromLocal8Bit(user->pw_name)
                                 : qEnvironmentVariable("USER");
}

// The only kind of job the older model's queue shows: a send.
constexpr std::int32_t kJobTypeSend = 1;

// The job commands of SetStatus.
enum JobCommand : int { kCommandDelete = 1, kCommandPause = 2, kCommandRestart = 3 };

class Job2K : public Object {
public:
    Job2K(LinkPtr link, QJsonObject record)
        : m_link(std::move(link))
        , m_record(std::move(record))
    {
        ReadOnly("JobID", [this] { return Variant(QString::number(Id())); });
        ReadOnly("BillingCode", [this] { return SenderText("BillingCode"); });
        ReadOnly("DeviceStatus", [this] {
            return m_record.value(Latin1("status")).toInt() == kJobInProgress
                ? Variant(Latin1("Transmitting"))
                : Text(m_record, "extendedStatus");
        });
        ReadOnly("DiscountSend", [this] {
            return Variant(m_record.value(Latin1("scheduleType")).toInt() == kScheduleDiscount);
        });
        ReadOnly("DisplayName", [this] { return Text(m_record, "documentName"); });
        ReadOnly("FaxNumber", [this] { return Text(m_record, "number"); });
        ReadOnly("PageCount", [this] { return Int(m_record, "pages"); });
        ReadOnly("QueueStatus",
            [this] { return Variant(QueueStatusText(m_record.value(Latin1("status")).toInt())); });
        ReadOnly("RecipientName", [this] { return Text(m_record, "name"); });
        ReadOnly("SenderCompany", [this] { return SenderText("Company"); });
        ReadOnly("SenderDept", [this] { return SenderText("Department"); });
        ReadOnly("SenderName", [this] { return SenderText("Name"); });
        ReadOnly("TSID", [this] { return Text(m_record, "tsid"); });
        ReadOnly("Type", [] { return Variant(kJobTypeSend); });
        ReadOnly("Username", [] { return Variant(LoginName()); });
        Member_("SetStatus", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return BadArguments();
            auto command = args[0].ToInt32();
            if (!command)
                return std::unexpected(command.error());
            return SetStatus(*command);
        });
    }

private:
    qint64 Id() const { return m_record.value(Latin1("id")).toInteger(); }

    Variant SenderText(const char* key) const
    {
        return Text(m_record.value(Latin1("sender")).toObject(), key);
    }

    InvokeResult SetStatus(int command)
    {
        const auto ask = [this](const char* action) {
            return m_link->Ask(
                { { Latin1("op"), Latin1("jobOp") }, { Latin1("folder"), Latin1("out") },
                    { Latin1("id"), Id() }, { Latin1("action"), Latin1(action) } });
        };
        std::expected<QJsonObject, ComError> answer;
        switch (command) {
        case kCommandDelete:
            answer = ask("cancel");
            break;
        case kCommandPause:
            answer = ask("pause");
            break;
        case kCommandRestart: {
            // One command for a paused job and for a failed one: the job's state now decides.
            auto now = m_link->Ask({ { Latin1("op"), Latin1("get") },
                { Latin1("folder"), Latin1("out") }, { Latin1("id"), Id() } });
            if (!now)
                return std::unexpected(now.error());
            m_record = now->value(Latin1("item")).toObject();
            answer = ask(
                m_record.value(Latin1("status")).toInt() == kJobPaused ? "resume" : "restart");
            break;
        }
        default:
            return Error(Latin1("unknown job command ") + QString::number(command));
        }
        if (!answer)
            return std::unexpected(answer.error());
        return Variant();
    }

    LinkPtr m_link;
    QJsonObject m_record;
};

InvokeResult OlderModelJobs(const LinkPtr& link)
{
    auto answer
        = link->Ask({ { Latin1("op"), Latin1("list") }, { Latin1("folder"), Latin1("out") } });
    if (!answer)
        return std::unexpected(answer.error());
    std::vector<DispatchPtr> jobs;
    for (const QJsonValue& v : answer->value(Latin1("items")).toArray())
        jobs.push_back(std::make_shared<Job2K>(link, v.toObject()));
    return Variant(DispatchPtr(std::make_shared<Collection>(std::move(jobs))));
}

// A document of the older model: one file to one recipient, sent by Send.
class Document2K : public Object {
public:
    Document2K(LinkPtr link, const QString& fileName)
        : m_link(std::move(link))
    {
        m_record.insert(Latin1("body"), fileName);
        m_record.insert(Latin1("documentName"), QFileInfo(fileName).fileName());
        TextField("FileName", &m_record, "body");
        TextField("DisplayName", &m_record, "documentName");
        TextField("FaxNumber", &m_recipient, "number");
        TextField("RecipientName", &m_recipient, "name");
        TextField("SenderName", &m_sender, "Name");
        TextField("SenderCompany", &m_sender, "Company");
        TextField("SenderDept", &m_sender, "Department");
        TextField("SenderFax", &m_sender, "FaxNumber");
        TextField("BillingCode", &m_sender, "BillingCode");
        TextField("CoverpageName", &m_record, "coverPage");
        TextField("CoverpageSubject", &m_record, "subject");
        TextField("CoverpageNote", &m_record, "note");
        Flag("SendCoverpage", &m_sendCover);
        Flag("ServerCoverpage", &m_serverCover);
        Flag("DiscountSend", &m_discount);
        Member_("Send", [this](std::vector<Variant>&) { return Send(); });
    }

private:
    void Flag(const char* name, bool* flag)
    {
        Member_(
            name, [flag](std::vector<Variant>&) -> InvokeResult { return Variant(*flag); },
            [flag](const Variant& v) -> InvokeResult {
                auto on = v.ToBool();
                if (!on)
                    return std::unexpected(on.error());
                *flag = *on;
                return Variant();
            });
    }

    InvokeResult Send()
    {
        if (!m_link->client)
            return Error(Latin1("the fax server is not connected"));
        if (m_recipient.value(Latin1("number")).toString().trimmed().isEmpty())
            return Error(Latin1("the document has no fax number"));
        QJsonObject doc = m_record;
        if (m_sendCover)
            doc.insert(Latin1("coverPageType"), m_serverCover ? kCoverServer : kCoverLocal);
        else
            doc.insert(Latin1("coverPageType"), kCoverNone);
        if (m_discount)
            doc.insert(Latin1("scheduleType"), kScheduleDiscount);
        doc.insert(Latin1("sender"), m_sender);
        auto ids = SubmitDocument(*m_link, std::move(doc), QJsonArray { m_recipient });
        if (!ids)
            return std::unexpected(ids.error());
        if (ids->isEmpty())
            return Error(Latin1("the fax service gave no job"));
        return Variant(ids->first().toString());
    }

    LinkPtr m_link;
    QJsonObject m_record { { Latin1("priority"), 1 } };
    QJsonObject m_recipient;
    QJsonObject m_sender;
    bool m_sendCover = false;
    bool m_serverCover = false;
    bool m_discount = false;
};

class FaxServer2K : public Object {
public:
    FaxServer2K()
        : m_link(std::make_shared<Link>())
    {
        Member_("Connect", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return BadArguments();
            const QString name = args[0].ToText().value_or(Latin1("?"));
            auto connected = ConnectLink(*m_link, name);
            if (connected)
                m_serverName = name.trimmed();
            return connected;
        });
        Member_("Disconnect", [this](std::vector<Variant>&) -> InvokeResult {
            m_link->client.reset();
            m_serverName.clear();
            return Variant();
        });
        ReadOnly("ServerName", [this] { return Variant(m_serverName); });
        Member_("GetJobs", [this](std::vector<Variant>&) { return OlderModelJobs(m_link); });
        Member_("CreateDocument", [this](std::vector<Variant>& args) -> InvokeResult {
            if (args.size() != 1)
                return BadArguments();
            auto file = args[0].ToText();
            if (!file)
                return std::unexpected(file.error());
            if (!m_link->client)
                return Error(Latin1("the fax server is not connected"));
            return Variant(DispatchPtr(std::make_shared<Document2K>(m_link, *file)));
        });
    }

private:
    LinkPtr m_link;
    QString m_serverName;
};

// The reader of archived images: Image names the file, the other properties are what the
// service wrote into it, empty for an image that carries none.
class FaxTiffReader : public Object {
public:
    FaxTiffReader()
    {
        Member_(
            "Image", [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_image); },
            [this](const Variant& v) -> InvokeResult {
                auto path = v.ToText();
                if (!path)
                    return std::unexpected(path.error());
                m_image.clear();
                m_properties.clear();
                if (!QFileInfo(*path).isFile())
                    return Error(*path + Latin1(" cannot be opened"));
                m_image = *path;
                m_properties = ReadArchiveProperties(*path);
                return Variant();
            });
        for (const char* name : kArchivePropertyNames)
            Property(name);
        Property("ReceiveTime");
    }

private:
    void Property(const char* name)
    {
        ReadOnly(name, [this, key = QString::fromLatin1(name)] {
            const auto it = m_properties.find(key);
            return Variant(it == m_properties.end() ? QString() : it->second);
        });
    }

    QString m_image;
    ArchiveProperties m_properties;
};

} // namespace

void RegisterFaxServiceClasses()
{
    platform::com::RegisterFactory(
        QString::fromLatin1(kServerClsid), [] { return std::make_shared<FaxServer>(); });
    platform::com::RegisterFactory(
        QString::fromLatin1(kDocumentClsid), [] { return std::make_shared<Document>(); });
    platform::com::RegisterFactory(
        QString::fromLatin1(kServer2KClsid), [] { return std::make_shared<FaxServer2K>(); });
    platform::com::RegisterFactory(
        QString::fromLatin1(kFaxTiffClsid), [] { return std::make_shared<FaxTiffReader>(); });
}

std::int32_t WriteFaxServiceRegistration()
{
    const std::int32_t rc
        = platform::com::WriteClassRegistration(QString::fromLatin1(kServerProgId),
            QString::fromLatin1(kServerClsid), QStringLiteral("fxscomex"));
    if (rc != 0)
        return rc;
    for (const auto& [progId, clsid] : { std::pair { kDocumentProgId, kDocumentClsid },
             std::pair { kServer2KProgId, kServer2KClsid },
             std::pair { kFaxTiffProgId, kFaxTiffClsid } }) {
        const std::int32_t written = platform::com::WriteClassRegistration(
            QString::fromLatin1(progId), QString::fromLatin1(clsid), QStringLiteral("fxscomex"));
        if (written != 0)
            return written;
    }
    return 0;
}

QDateTime FileCreationTime(const QString& path)
{
    struct statx about { };
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_SYNC_AS_STAT,
            STATX_BTIME | STATX_MTIME, &about)
        != 0)
        return {};
    const statx_timestamp& at = (about.stx_mask & STATX_BTIME) ? about.stx_btime : about.stx_mtime;
    return QDateTime::fromMSecsSinceEpoch(at.tv_sec * 1000 + at.tv_nsec / 1000000);
}

void StopFaxService(int waitMs)
{
    telvox::EngineClient client(
        QString::fromLatin1(kSocketName), QString::fromLatin1(kServerProgram));
    if (!client.Connect(telvox::EngineClient::StartServer::No, 1000))
        return;
    const auto ping = client.Request({ { Latin1("op"), Latin1("ping") } });
    const auto pid
        = static_cast<platform::ProcessId>(ping ? ping->value(Latin1("pid")).toInteger() : 0);
    platform::process::ProcessWatch watch(pid);
    (void)client.Request({ { Latin1("op"), Latin1("shutdown") } });
    if (pid > 0 && watch.Wait(waitMs) != platform::process::kWaitObject0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace msfax
