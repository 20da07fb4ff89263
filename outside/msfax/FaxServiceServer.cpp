#include "outside/msfax/FaxServiceServer.h"

#include "outside/imaging/PdfRaster.h"
#include "outside/msfax/ArchiveTags.h"
#include "outside/msfax/CovPage.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/msfax/ServiceStore.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/LineStations.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/MessageLines.h"
#include "platform/core/RootServerSocket.h"
#include "platform/core/Text.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace msfax {
namespace {

// The fax service's extended job status of a call's end: 8 busy, 9 no answer, 19 the call was
// aborted (cancelled or paused on the line), 1 the line was cut; 12 any other failure.
std::pair<int, QString> ExtendedStatusOf(int completion, bool stopped)
{
    if (stopped)
        return { 19, QStringLiteral("The call was aborted") };
    switch (completion) {
    case telvox::kLineBusy:
        return { 8, QStringLiteral("The line is busy") };
    case telvox::kNoAnswer:
        return { 9, QStringLiteral("No answer") };
    case telvox::kErrorConnecting:
    case telvox::kDidNotConnect:
    case telvox::kNoResponseMps:
    case telvox::kBadFhng:
        return { 1, QStringLiteral("The line was disconnected") };
    default:
        return { 12, QStringLiteral("Fatal error") };
    }
}

constexpr qsizetype kMaxRequestBytes = 1024 * 1024;
// The clock is looked at again at least this often while a job waits for its time.
constexpr qint64 kLongestDueWaitMs = 10 * 60 * 1000;
constexpr qint64 kShortestDueWaitMs = 50;

using platform::Latin1;

void LogInfo(const QString& what, const QString& text)
{
    platform::log::Write(platform::log::Kind::Info, 0, u"FaxService::" + what, text);
}
void LogWarning(const QString& what, const QString& text)
{
    platform::log::Write(platform::log::Kind::Warning, 0, u"FaxService::" + what, text);
}

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The pages of a document given to the service: a fax image, a PDF, or the rendering
// pipeline's page list (one page file a line, "//" comments, "#PT." settings; a Y resolution
// of 100 asks for standard resolution).
std::expected<std::vector<faxtiff::FaxPage>, QString> DocumentPages(const QString& path, bool* fine)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    std::vector<faxtiff::FaxPage> pages;
    auto addPdf = [&](const QString& pdf) -> std::optional<QString> {
        auto doc = imaging::PdfPages::Open(pdf);
        if (!doc)
            return doc.error();
        for (int i = 0; i < (*doc)->PageCount(); ++i) {
            auto page = (*doc)->RenderPage(
                i, *fine ? imaging::FaxQuality::Fine : imaging::FaxQuality::Draft);
            if (!page)
                return page.error();
            pages.push_back(std::move(*page));
        }
        return std::nullopt;
    };
    if (suffix == u"tif" || suffix == u"tiff") {
        auto read = telvox::ReadDocumentPages(path);
        if (!read)
            return std::unexpected(read.error());
        return *read;
    }
    if (suffix == u"pdf") {
        if (auto failed = addPdf(path))
            return std::unexpected(*failed);
        return pages;
    }
    if (suffix == u"zqo") {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRequestBytes)
            return std::unexpected(path + Latin1(": cannot be read"));
        QStringList files;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(Latin1("//")))
                continue;
            if (line.startsWith(u'#')) {
                if (line.startsWith(Latin1("#PT.YResolution"), Qt::CaseInsensitive))
                    *fine = line.section(u'=', 1).trimmed() != u"100";
                continue;
            }
            files << line;
        }
        if (files.isEmpty())
            return std::unexpected(path + Latin1(": the page list names no page"));
        for (const QString& f : files)
            if (auto failed = addPdf(f))
                return std::unexpected(*failed);
        return pages;
    }
    if (auto read = telvox::ReadDocumentPages(path))
        return *read;
    return std::unexpected(path + Latin1(": the service cannot render this kind of document"));
}

bool InDiscountPeriod(const QDateTime& at)
{
    // The discount period runs from 20:00 to 07:00.
    const int hour = at.time().hour();
    return hour >= 20 || hour < 7;
}

class Server : public QObject {
public:
    bool Start(QString* error)
    {
        Load();
        // Only the holder of the server mutex gets here: a socket file left is a dead server's.
        if (auto listened = m_socket.Listen(); !listened) {
            *error = listened.error();
            return false;
        }
        QString stationError;
        if (!telvox::RegisterLineStation(
                { Number(), QString::fromLatin1(kSocketName), QString::fromLatin1(kServerProgram) },
                &stationError))
            LogWarning(Latin1("Start"), u"the device is not on the line: " + stationError);
        connect(&m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
        // Armed only for the next job that waits for its time; everything else that can start
        // a send (a submit, a resumed job or queue, a call's end) pumps at once.
        m_nextDue.setSingleShot(true);
        connect(&m_nextDue, &QTimer::timeout, this, [this] { Pump(); });
        QTimer::singleShot(0, this, [this] { Pump(); });
        return true;
    }

    ~Server() override
    {
        if (m_call.joinable()) {
            m_cancel = true;
            m_call.join();
        }
        for (QLocalSocket* socket : m_server.findChildren<QLocalSocket*>())
            socket->disconnect(this);
    }

private:
    QString StoreFile() const { return ServiceFolder() + Latin1("/store.json"); }

    QString Number() const { return m_device.value(Latin1("number")).toString(); }

    // A job that was on the line when the server died is simply pending again; a reception
    // that was under way is lost with its caller.
    void Load()
    {
        QFile file(StoreFile());
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly) && file.size() < 64 * kMaxRequestBytes)
            bytes = file.readAll();
        ServiceStore store = ParseServiceStore(bytes);
        m_nextId = store.nextId;
        m_queuePaused = store.queuePaused;
        m_device = std::move(store.device);
        m_outgoing = std::move(store.outgoing);
        m_inbox = std::move(store.inbox);
        m_sent = std::move(store.sent);
        for (QFileInfo f : QDir(QueueFolder()).entryInfoList({ Latin1("*.part") }, QDir::Files))
            QFile::remove(f.absoluteFilePath());
    }

    // The store is rewritten whole and atomically on every change: a crash keeps the old
    // store or the new one.
    bool Save()
    {
        auto list = [](const std::map<qint64, QJsonObject>& from) {
            QJsonArray out;
            for (const auto& [id, o] : from)
                out.append(o);
            return out;
        };
        const QJsonObject root { { Latin1("nextId"), m_nextId },
            { Latin1("queuePaused"), m_queuePaused }, { Latin1("device"), m_device },
            { Latin1("outgoing"), list(m_outgoing) }, { Latin1("inbox"), list(m_inbox) },
            { Latin1("sent"), list(m_sent) } };
        if (auto written = platform::WriteWholeFile(StoreFile(), QJsonDocument(root).toJson());
            !written) {
            platform::log::Write(platform::log::Kind::Error, 0, Latin1("FaxService::Save"),
                StoreFile() + Latin1(": ") + written.error());
            return false;
        }
        return true;
    }

    void Accept()
    {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                m_listeners.erase(socket);
                if (m_in.active && m_in.socket == socket)
                    DropReception();
                socket->deleteLater();
            });
        }
    }

    void Read(QLocalSocket* socket)
    {
        const auto what = [](const QJsonObject& request) -> QString {
            const QString op = request.value(Latin1("op")).toString();
            return op.isEmpty() ? Latin1("Request") : op;
        };
        const auto refusal = [](const QJsonObject& answer) -> QString {
            return u"refused: " + answer.value(Latin1("error")).toString();
        };
        const bool kept = platform::AnswerRequests(
            *socket,
            [&](const QJsonObject& request) {
                QJsonObject answer = Handle(socket, request);
                // A refused request is the client's to report: looking up an id that is gone is
                // routine for the importers.
                if (!answer.value(Latin1("ok")).toBool())
                    LogInfo(what(request), refusal(answer));
                return answer;
            },
            platform::kMaxMessageLineBytes,
            // Its client gave up waiting (this service was stopped, or held up) and told its
            // user the request failed: carrying it out now would undo what the user was told.
            [&](const QJsonObject& request, const QJsonObject& answer) {
                LogWarning(what(request), refusal(answer));
            });
        if (m_quit)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        if (!kept)
            socket->abort();
    }

    static QJsonObject Fail(const QString& text)
    {
        return { { Latin1("ok"), false }, { Latin1("error"), text } };
    }
    static QJsonObject Ok(QJsonObject more = {})
    {
        more.insert(Latin1("ok"), true);
        return more;
    }

    std::map<qint64, QJsonObject>* Folder(const QString& name)
    {
        if (name == u"out")
            return &m_outgoing;
        if (name == u"in")
            return &m_incoming;
        if (name == u"inbox")
            return &m_inbox;
        if (name == u"sent")
            return &m_sent;
        return nullptr;
    }

    QJsonObject Handle(QLocalSocket* socket, const QJsonObject& r)
    {
        const QString op = r.value(Latin1("op")).toString();
        const qint64 id = r.value(Latin1("id")).toInteger();
        if (op == Latin1("ping"))
            return Ok({ { Latin1("pid"), static_cast<qint64>(getpid()) } });
        if (op == Latin1("shutdown")) {
            m_quit = true;
            return Ok();
        }
        if (op == Latin1("subscribe")) {
            m_listeners[socket] = 0;
            return Ok();
        }
        if (op == Latin1("listen")) {
            const int mask = r.value(Latin1("mask")).toInt();
            if (mask == 0)
                m_listeners.erase(socket);
            else
                m_listeners[socket] = mask;
            return Ok();
        }
        if (op == Latin1("device"))
            return Ok({ { Latin1("device"), m_device } });
        if (op == Latin1("setDevice"))
            return SetDevice(r.value(Latin1("device")).toObject());
        if (op == Latin1("queue"))
            return Ok({ { Latin1("paused"), m_queuePaused } });
        if (op == Latin1("setQueue")) {
            m_queuePaused = r.value(Latin1("paused")).toBool();
            Save();
            QTimer::singleShot(0, this, [this] { Pump(); });
            return Ok();
        }
        if (op == Latin1("submit"))
            return Submit(
                r.value(Latin1("document")).toObject(), r.value(Latin1("recipients")).toArray());
        if (op == Latin1("list") || op == Latin1("get")) {
            const auto* folder = Folder(r.value(Latin1("folder")).toString());
            if (!folder)
                return Fail(Latin1("no such folder"));
            if (op == Latin1("get")) {
                const auto it = folder->find(id);
                if (it == folder->end())
                    return Fail(Latin1("not found"));
                return Ok({ { Latin1("item"), Shown(it->second) } });
            }
            QJsonArray items;
            for (const auto& [key, item] : *folder)
                items.append(Shown(item));
            return Ok({ { Latin1("items"), items } });
        }
        if (op == Latin1("jobOp"))
            return JobOp(
                r.value(Latin1("folder")).toString(), id, r.value(Latin1("action")).toString());
        if (op == Latin1("deleteMessage"))
            return DeleteMessage(r.value(Latin1("folder")).toString(), id);
        if (op == Latin1("ring"))
            return Ring(socket, r);
        if (op == Latin1("callEnded"))
            return ReceptionEnded(r);
        return Fail(Latin1("unknown request"));
    }

    // A job as its readers see it: with the operations its status allows.
    static QJsonObject Shown(QJsonObject item)
    {
        if (item.contains(Latin1("status")))
            item.insert(
                Latin1("operations"), AvailableOperations(item.value(Latin1("status")).toInt()));
        return item;
    }

    QJsonObject SetDevice(const QJsonObject& d)
    {
        const int mode
            = d.value(Latin1("receiveMode")).toInt(m_device.value(Latin1("receiveMode")).toInt());
        const int rings = d.value(Latin1("rings")).toInt(m_device.value(Latin1("rings")).toInt());
        if (mode < 0 || mode > 2 || rings < 0 || rings > 99)
            return Fail(Latin1("the value is out of range"));
        m_device.insert(Latin1("receiveMode"), mode);
        m_device.insert(Latin1("rings"), rings);
        for (const char* text : { "csid", "tsid" })
            if (d.contains(Latin1(text)))
                m_device.insert(Latin1(text), d.value(Latin1(text)).toString().left(20));
        if (d.contains(Latin1("sendEnabled")))
            m_device.insert(Latin1("sendEnabled"), d.value(Latin1("sendEnabled")).toBool());
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Save() ? Ok() : Fail(Latin1("the settings cannot be stored"));
    }

    QString CoverPagePath(const QJsonObject& doc)
    {
        const QString cover = doc.value(Latin1("coverPage")).toString();
        if (doc.value(Latin1("coverPageType")).toInt() == kCoverServer) {
            // A server cover page is named by its file name only.
            if (cover.contains(u'/') || cover.contains(u'\\'))
                return {};
            return ServerCoverPageFolder() + u'/' + cover;
        }
        return cover;
    }

    QJsonObject Submit(const QJsonObject& doc, const QJsonArray& recipients)
    {
        if (recipients.isEmpty() || recipients.size() > 1000)
            return Fail(Latin1("the document has no recipient"));
        const QString body = doc.value(Latin1("body")).toString();
        const int coverType = doc.value(Latin1("coverPageType")).toInt();
        if (body.isEmpty() && coverType == kCoverNone)
            return Fail(Latin1("the document has neither a body nor a cover page"));
        bool fine = true;
        std::vector<faxtiff::FaxPage> bodyPages;
        if (!body.isEmpty()) {
            auto pages = DocumentPages(body, &fine);
            if (!pages)
                return Fail(pages.error());
            bodyPages = std::move(*pages);
        }
        std::optional<CovPage> cover;
        if (coverType != kCoverNone) {
            const QString path = CoverPagePath(doc);
            auto read = path.isEmpty() ? std::unexpected(Latin1("bad cover page name"))
                                       : ReadCovFile(path);
            if (!read)
                return Fail(read.error());
            cover = std::move(*read);
        }
        const QDateTime now = QDateTime::currentDateTime();
        QJsonArray ids;
        std::vector<qint64> made;
        for (const QJsonValue& v : recipients) {
            const QJsonObject to = v.toObject();
            const qint64 id = m_nextId++;
            std::vector<faxtiff::FaxPage> pages;
            if (cover) {
                const QJsonObject sender = doc.value(Latin1("sender")).toObject();
                CovFields fields { { Latin1("RecipientName"), to.value(Latin1("name")).toString() },
                    { Latin1("RecipientFaxNumber"), to.value(Latin1("number")).toString() },
                    { Latin1("Note"), doc.value(Latin1("note")).toString() },
                    { Latin1("Subject"), doc.value(Latin1("subject")).toString() },
                    { Latin1("TimeSent"), now.toString(Latin1("yyyy-MM-dd hh:mm")) },
                    { Latin1("NumberOfPages"), QString::number(bodyPages.size() + 1) } };
                for (auto it = sender.begin(); it != sender.end(); ++it)
                    fields[u"Sender" + it.key()] = it.value().toString();
                pages.push_back(RenderCovPage(*cover, fields, fine));
            }
            pages.insert(pages.end(), bodyPages.begin(), bodyPages.end());
            const QString file = QueueFolder() + u'/' + HexId(id) + Latin1(".tif");
            QString error;
            if (!telvox::WriteFaxPages(file, pages, &error)) {
                for (qint64 gone : made) {
                    QFile::remove(m_outgoing[gone].value(Latin1("file")).toString());
                    m_outgoing.erase(gone);
                }
                return Fail(error);
            }
            QJsonObject job = doc;
            job.insert(Latin1("id"), id);
            job.insert(Latin1("status"), kJobPending);
            job.insert(Latin1("number"), to.value(Latin1("number")).toString());
            job.insert(Latin1("name"), to.value(Latin1("name")).toString());
            job.insert(Latin1("pages"), static_cast<int>(pages.size()));
            job.insert(Latin1("currentPage"), 0);
            job.insert(Latin1("file"), file);
            job.insert(Latin1("submissionTime"), now.toMSecsSinceEpoch());
            job.insert(Latin1("originalScheduledTime"),
                doc.value(Latin1("scheduleType")).toInt() == kScheduleAt
                    ? doc.value(Latin1("scheduleTime")).toInteger()
                    : now.toMSecsSinceEpoch());
            job.insert(Latin1("tsid"), m_device.value(Latin1("tsid")).toString());
            m_outgoing[id] = job;
            made.push_back(id);
            ids.append(QString::number(id));
        }
        Save();
        for (qint64 id : made)
            Emit(kEventsOutgoingQueue, Latin1("OutgoingJobAdded"), id);
        LogInfo(Latin1("Submit"),
            Latin1("%1 job(s) for %2")
                .arg(made.size())
                .arg(doc.value(Latin1("documentName")).toString()));
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Ok({ { Latin1("ids"), ids } });
    }

    QJsonObject JobOp(const QString& folderName, qint64 id, const QString& action)
    {
        auto* folder = Folder(folderName);
        if (!folder || (folder != &m_outgoing && folder != &m_incoming))
            return Fail(Latin1("no such queue"));
        const auto it = folder->find(id);
        if (it == folder->end())
            return Fail(Latin1("the job is not in the queue"));
        QJsonObject& job = it->second;
        const int status = job.value(Latin1("status")).toInt();
        const int ops = AvailableOperations(status);
        const bool incoming = folder == &m_incoming;
        if (action == u"cancel") {
            if (incoming) {
                // The caller's call runs to its end; what it delivers is thrown away.
                job.insert(Latin1("status"), kJobCanceled);
                m_in.canceled = true;
                EmitJobChanged(kEventsIncomingQueue, Latin1("IncomingJobChanged"), id, job);
                return Ok();
            }
            if (m_out.active && m_out.id == id) {
                m_out.cancel = true;
                m_cancel = true;
                return Ok();
            }
            RemoveOutgoing(id);
            return Ok();
        }
        if (incoming)
            return Fail(Latin1("the operation is not available"));
        if (action == u"pause" && (ops & kOpPause)) {
            if (m_out.active && m_out.id == id) {
                m_out.pause = true;
                m_cancel = true;
            } else {
                job.insert(Latin1("status"), kJobPaused);
            }
        } else if (action == u"resume" && (ops & kOpResume)) {
            job.insert(Latin1("status"), kJobPending);
        } else if (action == u"restart" && (ops & kOpRestart)) {
            job.insert(Latin1("status"), kJobPending);
        } else {
            return Fail(Latin1("the operation is not available"));
        }
        Save();
        EmitJobChanged(kEventsOutgoingQueue, Latin1("OutgoingJobChanged"), id, job);
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Ok();
    }

    void RemoveOutgoing(qint64 id)
    {
        const auto it = m_outgoing.find(id);
        if (it == m_outgoing.end())
            return;
        QFile::remove(it->second.value(Latin1("file")).toString());
        m_outgoing.erase(it);
        Save();
        Emit(kEventsOutgoingQueue, Latin1("OutgoingJobRemoved"), id);
    }

    QJsonObject DeleteMessage(const QString& folderName, qint64 id)
    {
        auto* folder = Folder(folderName);
        if (!folder || (folder != &m_inbox && folder != &m_sent))
            return Fail(Latin1("no such archive"));
        const auto it = folder->find(id);
        if (it == folder->end())
            return Fail(Latin1("not found"));
        QFile::remove(it->second.value(Latin1("file")).toString());
        folder->erase(it);
        Save();
        Emit(folder == &m_inbox ? kEventsIncomingArchive : kEventsOutgoingArchive,
            folder == &m_inbox ? Latin1("IncomingMessageRemoved")
                               : Latin1("OutgoingMessageRemoved"),
            id);
        return Ok();
    }

    void Emit(int type, const QString& name, qint64 id)
    {
        Send(type,
            { { Latin1("event"), name }, { Latin1("type"), type }, { Latin1("id"), HexId(id) } });
    }

    // A job's change carries the status it changed to: a listener that reads the job later may
    // find it changed again (a restarted job failing at once).
    void EmitJobChanged(int type, const QString& name, qint64 id, const QJsonObject& job)
    {
        Send(type,
            { { Latin1("event"), name }, { Latin1("type"), type }, { Latin1("id"), HexId(id) },
                { Latin1("status"), job.value(Latin1("status")).toInt() } });
    }

    void Send(int type, const QJsonObject& event)
    {
        const QByteArray line = platform::MessageLine(event);
        for (auto& [socket, mask] : m_listeners)
            if (socket && (mask & type))
                socket->write(line);
    }

    bool Due(const QJsonObject& job, const QDateTime& now) const
    {
        switch (job.value(Latin1("scheduleType")).toInt()) {
        case kScheduleAt:
            return job.value(Latin1("scheduleTime")).toInteger() <= now.toMSecsSinceEpoch();
        case kScheduleDiscount:
            return InDiscountPeriod(now);
        default:
            return true;
        }
    }

    // When a job that is not due yet becomes due: its time, or the discount period's start.
    static QDateTime DueTime(const QJsonObject& job, const QDateTime& now)
    {
        if (job.value(Latin1("scheduleType")).toInt() == kScheduleAt)
            return QDateTime::fromMSecsSinceEpoch(job.value(Latin1("scheduleTime")).toInteger());
        const QDateTime tonight(now.date(), QTime(20, 0));
        return tonight > now ? tonight : tonight.addDays(1);
    }

    void Pump()
    {
        m_nextDue.stop();
        if (m_out.active || m_in.active || m_queuePaused || m_quit
            || !m_device.value(Latin1("sendEnabled")).toBool())
            return;
        const QDateTime now = QDateTime::currentDateTime();
        const QJsonObject* next = nullptr;
        std::optional<QDateTime> due;
        for (const auto& [id, job] : m_outgoing) {
            if (job.value(Latin1("status")).toInt() != kJobPending)
                continue;
            if (!Due(job, now)) {
                const QDateTime at = DueTime(job, now);
                due = std::min(due.value_or(at), at);
                continue;
            }
            if (!next
                || job.value(Latin1("priority")).toInt() > next->value(Latin1("priority")).toInt())
                next = &job;
        }
        if (next) {
            StartSend(next->value(Latin1("id")).toInteger());
            return;
        }
        // A wait for a far time is cut short now and then, so a change of the clock is seen.
        if (due)
            m_nextDue.start(
                int(std::clamp<qint64>(now.msecsTo(*due), kShortestDueWaitMs, kLongestDueWaitMs)));
    }

    // The answering side of a number: one of the engine's modems, or another station.
    std::shared_ptr<telvox::EngineClient> Answerer(const QString& number)
    {
        if (auto config = telvox::ReadModemsConfig())
            for (const telvox::VirtualModem& m : config->modems)
                if (telvox::DialStringReaches(number, m.number))
                    return std::make_shared<telvox::EngineClient>();
        if (auto station = telvox::FindLineStation(number);
            station && !telvox::DialStringReaches(number, Number()))
            return std::make_shared<telvox::EngineClient>(station->socketName, station->program);
        return nullptr;
    }

    void StartSend(qint64 id)
    {
        QJsonObject& job = m_outgoing[id];
        const QString number = job.value(Latin1("number")).toString();
        job.insert(Latin1("status"), kJobInProgress);
        job.insert(Latin1("transmissionStart"), NowMs());
        m_out = {};
        m_out.active = true;
        m_out.id = id;
        m_cancel = false;
        EmitJobChanged(kEventsOutgoingQueue, Latin1("OutgoingJobChanged"), id, job);
        m_out.answerer = Answerer(number);
        std::optional<QJsonObject> answer;
        if (m_out.answerer)
            answer = m_out.answerer->Request(
                telvox::RingRequest(number, job.value(Latin1("tsid")).toString()), 15000);
        if (!answer || !answer->value(Latin1("ok")).toBool()) {
            LogWarning(Latin1("Send"),
                Latin1("job %1 to %2: %3")
                    .arg(HexId(id), number,
                        answer ? answer->value(Latin1("error")).toString() : Latin1("no answer")));
            telvox::CallResult result;
            result.completion = answer && answer->value(Latin1("error")).toString() == u"busy"
                ? telvox::kLineBusy
                : telvox::kNoAnswer;
            m_out.answerer.reset();
            QTimer::singleShot(0, this, [this, id, result] { SendEnded(id, result); });
            return;
        }
        m_out.call = answer->value(Latin1("call")).toInteger();
        telvox::CallRequest request;
        request.txFile = job.value(Latin1("file")).toString();
        request.txIdent = job.value(Latin1("tsid")).toString();
        request.rxFile = answer->value(Latin1("rxFile")).toString();
        request.rxIdent = answer->value(Latin1("csi")).toString().left(20);
        if (auto config = telvox::ReadModemsConfig()) {
            request.ecm = config->ecm;
            request.faults = config->faults;
            request.pace = config->pace;
        }
        request.cancel = &m_cancel;
        QPointer<Server> self(this);
        request.progress = [self, id](telvox::LineSide side, telvox::FaxState, int pages) {
            if (side != telvox::LineSide::Caller)
                return;
            QMetaObject::invokeMethod(
                self,
                [self, id, pages] {
                    if (self && self->m_outgoing.contains(id))
                        self->m_outgoing[id].insert(Latin1("currentPage"), pages);
                },
                Qt::QueuedConnection);
        };
        m_call = std::thread([self, request, id] {
            const telvox::CallResult result = telvox::RunFaxCall(request);
            QMetaObject::invokeMethod(
                self,
                [self, id, result] {
                    if (self)
                        self->SendEnded(id, result);
                },
                Qt::QueuedConnection);
        });
    }

    void SendEnded(qint64 id, const telvox::CallResult& result)
    {
        if (m_call.joinable())
            m_call.join();
        if (m_out.answerer)
            telvox::SendCallEnded(*m_out.answerer, m_out.call, result);
        const Sending out = m_out;
        m_out = {};
        const auto it = m_outgoing.find(id);
        if (it == m_outgoing.end())
            return;
        QJsonObject& job = it->second;
        job.insert(Latin1("transmissionEnd"), NowMs());
        job.insert(Latin1("remoteId"), result.remoteIdSeenByCaller);
        job.insert(Latin1("currentPage"), result.pagesSent);
        job.insert(Latin1("completion"), result.completion);
        const bool sent = result.completion == telvox::kCompleted && result.pagesSent > 0;
        LogInfo(Latin1("Send"),
            Latin1("job %1 to %2: ended with %3 (%4), %5 page(s)")
                .arg(HexId(id), job.value(Latin1("number")).toString())
                .arg(result.completion)
                .arg(telvox::CompletionStatusText(result.completion))
                .arg(result.pagesSent));
        if (sent) {
            const QString archived = SentArchiveFolder() + u'/' + HexId(id) + Latin1(".tif");
            QFile::remove(archived);
            if (QFile::rename(job.value(Latin1("file")).toString(), archived)) {
                TagArchived(archived,
                    { { Latin1("CSID"), result.remoteIdSeenByCaller },
                        { Latin1("RecipientName"), job.value(Latin1("name")).toString() },
                        { Latin1("RecipientNumber"), job.value(Latin1("number")).toString() },
                        { Latin1("SenderName"),
                            job.value(Latin1("sender"))
                                .toObject()
                                .value(Latin1("Name"))
                                .toString() },
                        { Latin1("TSID"), job.value(Latin1("tsid")).toString() } });
                QJsonObject message = job;
                message.remove(Latin1("status"));
                message.insert(Latin1("file"), archived);
                message.insert(Latin1("deviceName"), m_device.value(Latin1("name")).toString());
                m_sent[id] = message;
                m_outgoing.erase(it);
                Save();
                Emit(kEventsOutgoingQueue, Latin1("OutgoingJobRemoved"), id);
                Emit(kEventsOutgoingArchive, Latin1("OutgoingMessageAdded"), id);
                QTimer::singleShot(0, this, [this] { Pump(); });
                return;
            }
            LogWarning(
                Latin1("Send"), Latin1("job %1: the sent fax cannot be archived").arg(HexId(id)));
        }
        if (out.cancel) {
            RemoveOutgoing(id);
        } else {
            // The extended status says why the job stopped, as the queue's readers show it.
            const auto [code, text] = ExtendedStatusOf(result.completion, out.pause);
            job.insert(Latin1("extendedStatusCode"), code);
            job.insert(Latin1("extendedStatus"), text);
            job.insert(Latin1("status"), out.pause ? kJobPaused : kJobRetriesExceeded);
            Save();
            EmitJobChanged(kEventsOutgoingQueue, Latin1("OutgoingJobChanged"), id, job);
        }
        QTimer::singleShot(0, this, [this] { Pump(); });
    }

    // A caller on the line rings the service's number: the device answers when it is set to
    // answer by itself and is not on the line already.
    QJsonObject Ring(QLocalSocket* socket, const QJsonObject& r)
    {
        if (m_in.active || m_out.active)
            return Fail(Latin1("busy"));
        if (m_device.value(Latin1("receiveMode")).toInt() != 1)
            return Fail(Latin1("no answer"));
        const qint64 id = m_nextId++;
        Save();
        m_in = {};
        m_in.active = true;
        m_in.id = id;
        m_in.socket = socket;
        m_in.part = QueueFolder() + Latin1("/in") + HexId(id) + Latin1(".tif.part");
        m_incoming[id] = QJsonObject { { Latin1("id"), id }, { Latin1("status"), kJobInProgress },
            { Latin1("tsid"), r.value(Latin1("tsid")).toString().left(20) },
            { Latin1("callerId"), QString() },
            { Latin1("csid"), m_device.value(Latin1("csid")).toString() },
            { Latin1("transmissionStart"), NowMs() }, { Latin1("currentPage"), 0 } };
        Emit(kEventsIncomingQueue, Latin1("IncomingJobAdded"), id);
        LogInfo(Latin1("Receive"), Latin1("answering a call, job %1").arg(HexId(id)));
        return Ok({ { Latin1("call"), id }, { Latin1("rxFile"), m_in.part },
            { Latin1("csi"), m_device.value(Latin1("csid")).toString() } });
    }

    QJsonObject ReceptionEnded(const QJsonObject& r)
    {
        if (!m_in.active || r.value(Latin1("call")).toInteger() != m_in.id)
            return Fail(Latin1("no such call"));
        const telvox::CallResult result = telvox::CallResultOf(r);
        const Receiving in = m_in;
        m_in = {};
        QJsonObject job = m_incoming[in.id];
        m_incoming.erase(in.id);
        const QString archived = InboxArchiveFolder() + u'/' + HexId(in.id) + Latin1(".tif");
        // Only whole pages the protocol delivered make a fax; a cancelled call keeps nothing.
        bool kept = false;
        if (!in.canceled && result.pagesReceived > 0 && telvox::ReadFaxPages(in.part)) {
            QFile::remove(archived);
            kept = QFile::rename(in.part, archived);
        }
        QFile::remove(in.part);
        Emit(kEventsIncomingQueue, Latin1("IncomingJobRemoved"), in.id);
        if (kept) {
            TagArchived(archived,
                { { Latin1("CallerID"), job.value(Latin1("callerId")).toString() },
                    { Latin1("CSID"), job.value(Latin1("csid")).toString() },
                    { Latin1("TSID"), result.remoteIdSeenByAnswerer } });
            job.remove(Latin1("status"));
            job.remove(Latin1("currentPage"));
            job.insert(Latin1("tsid"), result.remoteIdSeenByAnswerer);
            job.insert(Latin1("pages"), result.pagesReceived);
            job.insert(Latin1("transmissionEnd"), NowMs());
            job.insert(Latin1("file"), archived);
            job.insert(Latin1("size"), QFileInfo(archived).size());
            job.insert(Latin1("deviceName"), m_device.value(Latin1("name")).toString());
            job.insert(Latin1("completion"), result.rxCompletion);
            m_inbox[in.id] = job;
            Save();
            LogInfo(Latin1("Receive"),
                Latin1("job %1: %2 page(s) archived").arg(HexId(in.id)).arg(result.pagesReceived));
            Emit(kEventsIncomingArchive, Latin1("IncomingMessageAdded"), in.id);
        } else {
            LogWarning(Latin1("Receive"), Latin1("job %1: nothing received").arg(HexId(in.id)));
        }
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Ok();
    }

    // The older model reads a fax's properties from its image; a fax whose image keeps none
    // is still archived.
    static void TagArchived(const QString& file, const ArchiveProperties& properties)
    {
        if (auto written = WriteArchiveProperties(file, properties, QDateTime::currentDateTime());
            !written)
            LogWarning(Latin1("Archive"), written.error());
    }

    void DropReception()
    {
        QFile::remove(m_in.part);
        m_incoming.erase(m_in.id);
        Emit(kEventsIncomingQueue, Latin1("IncomingJobRemoved"), m_in.id);
        LogWarning(Latin1("Receive"), Latin1("the caller hung up before the call ended"));
        m_in = {};
        QTimer::singleShot(0, this, [this] { Pump(); });
    }

    struct Sending {
        bool active = false;
        qint64 id = 0;
        qint64 call = 0;
        bool cancel = false;
        bool pause = false;
        std::shared_ptr<telvox::EngineClient> answerer;
    };
    struct Receiving {
        bool active = false;
        qint64 id = 0;
        QString part;
        bool canceled = false;
        QPointer<QLocalSocket> socket;
    };

    QLocalServer m_server;
    // Listens again where the root's programs meet when its socket is removed under it.
    platform::RootServerSocket m_socket { m_server, QString::fromLatin1(kSocketName),
        QStringLiteral("FaxService::Listen") };
    QTimer m_nextDue;
    std::map<QLocalSocket*, int> m_listeners; // left when the socket disconnects
    std::map<qint64, QJsonObject> m_outgoing;
    std::map<qint64, QJsonObject> m_incoming;
    std::map<qint64, QJsonObject> m_inbox;
    std::map<qint64, QJsonObject> m_sent;
    QJsonObject m_device;
    qint64 m_nextId = kFirstServiceId;
    bool m_queuePaused = false;
    bool m_quit = false;
    Sending m_out;
    Receiving m_in;
    std::thread m_call;
    std::atomic<bool> m_cancel { false };
};

} // namespace

int RunFaxServiceServer(int argc, char** argv)
{
    // Cover pages are drawn with Qt's text engine, which needs a GUI application; the server
    // shows no window, so it never depends on a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    std::int32_t error = 0;
    auto mutex
        = platform::kernel::NamedMutex::Create(QString::fromLatin1(kServerMutexName), true, &error);
    if (!mutex) {
        err << "FaxService: cannot create the server mutex (" << error << ")\n";
        return 1;
    }
    if (error == 183) {
        // Two clients may start a server at once; the second giving way is no fault.
        err << "FaxService: a fax service already runs for this world root\n";
        return 2;
    }
    Server server;
    QString failure;
    if (!server.Start(&failure)) {
        platform::log::Write(platform::log::Kind::Error, 0, Latin1("FaxService::Start"), failure);
        err << "FaxService: " << failure << "\n";
        return 1;
    }
    LogInfo(Latin1("Start"),
        Latin1("fax service %1 started for %2").arg(::getpid()).arg(platform::WorldRoot()));
    return app.exec();
}

} // namespace msfax
