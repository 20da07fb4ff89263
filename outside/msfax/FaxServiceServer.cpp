#include "outside/msfax/FaxServiceServer.h"

#include "outside/imaging/PdfRaster.h"
#include "outside/msfax/CovPage.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/msfax/ServiceStore.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/LineStations.h"
#include "outside/telvox/TiffPages.h"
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
#include <QSaveFile>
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

constexpr qsizetype kMaxRequestBytes = 1024 * 1024;
// The clock is looked at again at least this often while a job waits for its time.
constexpr qint64 kLongestDueWaitMs = 10 * 60 * 1000;
constexpr qint64 kShortestDueWaitMs = 50;

QString S(const char* text)
{
    return QString::fromLatin1(text);
}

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
            return std::unexpected(path + S(": cannot be read"));
        QStringList files;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(S("//")))
                continue;
            if (line.startsWith(u'#')) {
                if (line.startsWith(S("#PT.YResolution"), Qt::CaseInsensitive))
                    *fine = line.section(u'=', 1).trimmed() != u"100";
                continue;
            }
            files << line;
        }
        if (files.isEmpty())
            return std::unexpected(path + S(": the page list names no page"));
        for (const QString& f : files)
            if (auto failed = addPdf(f))
                return std::unexpected(*failed);
        return pages;
    }
    if (auto read = telvox::ReadDocumentPages(path))
        return *read;
    return std::unexpected(path + S(": the service cannot render this kind of document"));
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
        const auto folder = platform::SocketFolder();
        if (!folder) {
            *error = folder.error();
            return false;
        }
        const QString socketPath = *folder + u'/' + QString::fromLatin1(kSocketName);
        // Only the holder of the server mutex gets here: a socket file left is a dead server's.
        QLocalServer::removeServer(socketPath);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(socketPath)) {
            *error = m_server.errorString();
            return false;
        }
        QString stationError;
        if (!telvox::RegisterLineStation(
                { Number(), QString::fromLatin1(kSocketName), QString::fromLatin1(kServerProgram) },
                &stationError))
            LogWarning(S("Start"), u"the device is not on the line: " + stationError);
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
    QString StoreFile() const { return ServiceFolder() + S("/store.json"); }

    QString Number() const { return m_device.value(S("number")).toString(); }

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
        for (QFileInfo f : QDir(QueueFolder()).entryInfoList({ S("*.part") }, QDir::Files))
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
        const QJsonObject root { { S("nextId"), m_nextId }, { S("queuePaused"), m_queuePaused },
            { S("device"), m_device }, { S("outgoing"), list(m_outgoing) },
            { S("inbox"), list(m_inbox) }, { S("sent"), list(m_sent) } };
        QSaveFile file(StoreFile());
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0
            || !file.commit()) {
            platform::log::Write(platform::log::Kind::Error, 0, S("FaxService::Save"),
                StoreFile() + S(": ") + file.errorString());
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
        while (socket->canReadLine()) {
            const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
            QJsonObject answer = Handle(socket, request);
            const QString op = request.value(S("op")).toString();
            // A refused request is the client's to report: looking up an id that is gone is
            // routine for the importers.
            if (!answer.value(S("ok")).toBool())
                LogInfo(op.isEmpty() ? S("Request") : op,
                    u"refused: " + answer.value(S("error")).toString());
            answer.insert(S("seq"), request.value(S("seq")));
            socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
            if (m_quit)
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
    }

    static QJsonObject Fail(const QString& text)
    {
        return { { S("ok"), false }, { S("error"), text } };
    }
    static QJsonObject Ok(QJsonObject more = {})
    {
        more.insert(S("ok"), true);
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
        const QString op = r.value(S("op")).toString();
        const qint64 id = r.value(S("id")).toInteger();
        if (op == S("ping"))
            return Ok({ { S("pid"), static_cast<qint64>(getpid()) } });
        if (op == S("shutdown")) {
            m_quit = true;
            return Ok();
        }
        if (op == S("subscribe")) {
            m_listeners[socket] = 0;
            return Ok();
        }
        if (op == S("listen")) {
            const int mask = r.value(S("mask")).toInt();
            if (mask == 0)
                m_listeners.erase(socket);
            else
                m_listeners[socket] = mask;
            return Ok();
        }
        if (op == S("device"))
            return Ok({ { S("device"), m_device } });
        if (op == S("setDevice"))
            return SetDevice(r.value(S("device")).toObject());
        if (op == S("queue"))
            return Ok({ { S("paused"), m_queuePaused } });
        if (op == S("setQueue")) {
            m_queuePaused = r.value(S("paused")).toBool();
            Save();
            QTimer::singleShot(0, this, [this] { Pump(); });
            return Ok();
        }
        if (op == S("submit"))
            return Submit(r.value(S("document")).toObject(), r.value(S("recipients")).toArray());
        if (op == S("list") || op == S("get")) {
            const auto* folder = Folder(r.value(S("folder")).toString());
            if (!folder)
                return Fail(S("no such folder"));
            if (op == S("get")) {
                const auto it = folder->find(id);
                if (it == folder->end())
                    return Fail(S("not found"));
                return Ok({ { S("item"), Shown(it->second) } });
            }
            QJsonArray items;
            for (const auto& [key, item] : *folder)
                items.append(Shown(item));
            return Ok({ { S("items"), items } });
        }
        if (op == S("jobOp"))
            return JobOp(r.value(S("folder")).toString(), id, r.value(S("action")).toString());
        if (op == S("deleteMessage"))
            return DeleteMessage(r.value(S("folder")).toString(), id);
        if (op == S("ring"))
            return Ring(socket, r);
        if (op == S("callEnded"))
            return ReceptionEnded(r);
        return Fail(S("unknown request"));
    }

    // A job as its readers see it: with the operations its status allows.
    static QJsonObject Shown(QJsonObject item)
    {
        if (item.contains(S("status")))
            item.insert(S("operations"), AvailableOperations(item.value(S("status")).toInt()));
        return item;
    }

    QJsonObject SetDevice(const QJsonObject& d)
    {
        const int mode = d.value(S("receiveMode")).toInt(m_device.value(S("receiveMode")).toInt());
        const int rings = d.value(S("rings")).toInt(m_device.value(S("rings")).toInt());
        if (mode < 0 || mode > 2 || rings < 0 || rings > 99)
            return Fail(S("the value is out of range"));
        m_device.insert(S("receiveMode"), mode);
        m_device.insert(S("rings"), rings);
        for (const char* text : { "csid", "tsid" })
            if (d.contains(S(text)))
                m_device.insert(S(text), d.value(S(text)).toString().left(20));
        if (d.contains(S("sendEnabled")))
            m_device.insert(S("sendEnabled"), d.value(S("sendEnabled")).toBool());
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Save() ? Ok() : Fail(S("the settings cannot be stored"));
    }

    QString CoverPagePath(const QJsonObject& doc)
    {
        const QString cover = doc.value(S("coverPage")).toString();
        if (doc.value(S("coverPageType")).toInt() == kCoverServer) {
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
            return Fail(S("the document has no recipient"));
        const QString body = doc.value(S("body")).toString();
        const int coverType = doc.value(S("coverPageType")).toInt();
        if (body.isEmpty() && coverType == kCoverNone)
            return Fail(S("the document has neither a body nor a cover page"));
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
            auto read
                = path.isEmpty() ? std::unexpected(S("bad cover page name")) : ReadCovFile(path);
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
                const QJsonObject sender = doc.value(S("sender")).toObject();
                CovFields fields { { S("RecipientName"), to.value(S("name")).toString() },
                    { S("RecipientFaxNumber"), to.value(S("number")).toString() },
                    { S("Note"), doc.value(S("note")).toString() },
                    { S("Subject"), doc.value(S("subject")).toString() },
                    { S("TimeSent"), now.toString(S("yyyy-MM-dd hh:mm")) },
                    { S("NumberOfPages"), QString::number(bodyPages.size() + 1) } };
                for (auto it = sender.begin(); it != sender.end(); ++it)
                    fields[u"Sender" + it.key()] = it.value().toString();
                pages.push_back(RenderCovPage(*cover, fields, fine));
            }
            pages.insert(pages.end(), bodyPages.begin(), bodyPages.end());
            const QString file = QueueFolder() + u'/' + HexId(id) + S(".tif");
            QString error;
            if (!telvox::WriteFaxPages(file, pages, &error)) {
                for (qint64 gone : made) {
                    QFile::remove(m_outgoing[gone].value(S("file")).toString());
                    m_outgoing.erase(gone);
                }
                return Fail(error);
            }
            QJsonObject job = doc;
            job.insert(S("id"), id);
            job.insert(S("status"), kJobPending);
            job.insert(S("number"), to.value(S("number")).toString());
            job.insert(S("name"), to.value(S("name")).toString());
            job.insert(S("pages"), static_cast<int>(pages.size()));
            job.insert(S("currentPage"), 0);
            job.insert(S("file"), file);
            job.insert(S("submissionTime"), now.toMSecsSinceEpoch());
            job.insert(S("originalScheduledTime"),
                doc.value(S("scheduleType")).toInt() == kScheduleAt
                    ? doc.value(S("scheduleTime")).toInteger()
                    : now.toMSecsSinceEpoch());
            job.insert(S("tsid"), m_device.value(S("tsid")).toString());
            m_outgoing[id] = job;
            made.push_back(id);
            ids.append(QString::number(id));
        }
        Save();
        for (qint64 id : made)
            Emit(kEventsOutgoingQueue, S("OutgoingJobAdded"), id);
        LogInfo(S("Submit"),
            S("%1 job(s) for %2").arg(made.size()).arg(doc.value(S("documentName")).toString()));
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Ok({ { S("ids"), ids } });
    }

    QJsonObject JobOp(const QString& folderName, qint64 id, const QString& action)
    {
        auto* folder = Folder(folderName);
        if (!folder || (folder != &m_outgoing && folder != &m_incoming))
            return Fail(S("no such queue"));
        const auto it = folder->find(id);
        if (it == folder->end())
            return Fail(S("the job is not in the queue"));
        QJsonObject& job = it->second;
        const int status = job.value(S("status")).toInt();
        const int ops = AvailableOperations(status);
        const bool incoming = folder == &m_incoming;
        if (action == u"cancel") {
            if (incoming) {
                // The caller's call runs to its end; what it delivers is thrown away.
                job.insert(S("status"), kJobCanceled);
                m_in.canceled = true;
                Emit(kEventsIncomingQueue, S("IncomingJobChanged"), id);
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
            return Fail(S("the operation is not available"));
        if (action == u"pause" && (ops & kOpPause)) {
            if (m_out.active && m_out.id == id) {
                m_out.pause = true;
                m_cancel = true;
            } else {
                job.insert(S("status"), kJobPaused);
            }
        } else if (action == u"resume" && (ops & kOpResume)) {
            job.insert(S("status"), kJobPending);
        } else if (action == u"restart" && (ops & kOpRestart)) {
            job.insert(S("status"), kJobPending);
        } else {
            return Fail(S("the operation is not available"));
        }
        Save();
        Emit(kEventsOutgoingQueue, S("OutgoingJobChanged"), id);
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Ok();
    }

    void RemoveOutgoing(qint64 id)
    {
        const auto it = m_outgoing.find(id);
        if (it == m_outgoing.end())
            return;
        QFile::remove(it->second.value(S("file")).toString());
        m_outgoing.erase(it);
        Save();
        Emit(kEventsOutgoingQueue, S("OutgoingJobRemoved"), id);
    }

    QJsonObject DeleteMessage(const QString& folderName, qint64 id)
    {
        auto* folder = Folder(folderName);
        if (!folder || (folder != &m_inbox && folder != &m_sent))
            return Fail(S("no such archive"));
        const auto it = folder->find(id);
        if (it == folder->end())
            return Fail(S("not found"));
        QFile::remove(it->second.value(S("file")).toString());
        folder->erase(it);
        Save();
        Emit(folder == &m_inbox ? kEventsIncomingArchive : kEventsOutgoingArchive,
            folder == &m_inbox ? S("IncomingMessageRemoved") : S("OutgoingMessageRemoved"), id);
        return Ok();
    }

    void Emit(int type, const QString& name, qint64 id)
    {
        const QByteArray line = QJsonDocument(QJsonObject { { S("event"), name },
                                                  { S("type"), type }, { S("id"), HexId(id) } })
                                    .toJson(QJsonDocument::Compact)
            + '\n';
        for (auto& [socket, mask] : m_listeners)
            if (socket && (mask & type))
                socket->write(line);
    }

    bool Due(const QJsonObject& job, const QDateTime& now) const
    {
        switch (job.value(S("scheduleType")).toInt()) {
        case kScheduleAt:
            return job.value(S("scheduleTime")).toInteger() <= now.toMSecsSinceEpoch();
        case kScheduleDiscount:
            return InDiscountPeriod(now);
        default:
            return true;
        }
    }

    // When a job that is not due yet becomes due: its time, or the discount period's start.
    static QDateTime DueTime(const QJsonObject& job, const QDateTime& now)
    {
        if (job.value(S("scheduleType")).toInt() == kScheduleAt)
            return QDateTime::fromMSecsSinceEpoch(job.value(S("scheduleTime")).toInteger());
        const QDateTime tonight(now.date(), QTime(20, 0));
        return tonight > now ? tonight : tonight.addDays(1);
    }

    void Pump()
    {
        m_nextDue.stop();
        if (m_out.active || m_in.active || m_queuePaused || m_quit
            || !m_device.value(S("sendEnabled")).toBool())
            return;
        const QDateTime now = QDateTime::currentDateTime();
        const QJsonObject* next = nullptr;
        std::optional<QDateTime> due;
        for (const auto& [id, job] : m_outgoing) {
            if (job.value(S("status")).toInt() != kJobPending)
                continue;
            if (!Due(job, now)) {
                const QDateTime at = DueTime(job, now);
                due = std::min(due.value_or(at), at);
                continue;
            }
            if (!next || job.value(S("priority")).toInt() > next->value(S("priority")).toInt())
                next = &job;
        }
        if (next) {
            StartSend(next->value(S("id")).toInteger());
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
        const QString number = job.value(S("number")).toString();
        job.insert(S("status"), kJobInProgress);
        job.insert(S("transmissionStart"), NowMs());
        m_out = {};
        m_out.active = true;
        m_out.id = id;
        m_cancel = false;
        Emit(kEventsOutgoingQueue, S("OutgoingJobChanged"), id);
        m_out.answerer = Answerer(number);
        std::optional<QJsonObject> answer;
        if (m_out.answerer)
            answer = m_out.answerer->Request(
                telvox::RingRequest(number, job.value(S("tsid")).toString()), 15000);
        if (!answer || !answer->value(S("ok")).toBool()) {
            LogWarning(S("Send"),
                S("job %1 to %2: %3")
                    .arg(HexId(id), number,
                        answer ? answer->value(S("error")).toString() : S("no answer")));
            telvox::CallResult result;
            result.completion = answer && answer->value(S("error")).toString() == u"busy"
                ? telvox::kLineBusy
                : telvox::kNoAnswer;
            m_out.answerer.reset();
            QTimer::singleShot(0, this, [this, id, result] { SendEnded(id, result); });
            return;
        }
        m_out.call = answer->value(S("call")).toInteger();
        telvox::CallRequest request;
        request.txFile = job.value(S("file")).toString();
        request.txIdent = job.value(S("tsid")).toString();
        request.rxFile = answer->value(S("rxFile")).toString();
        request.rxIdent = answer->value(S("csi")).toString().left(20);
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
                        self->m_outgoing[id].insert(S("currentPage"), pages);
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
            (void)m_out.answerer->Request(telvox::CallEndedRequest(m_out.call, result));
        const Sending out = m_out;
        m_out = {};
        const auto it = m_outgoing.find(id);
        if (it == m_outgoing.end())
            return;
        QJsonObject& job = it->second;
        job.insert(S("transmissionEnd"), NowMs());
        job.insert(S("remoteId"), result.remoteIdSeenByCaller);
        job.insert(S("currentPage"), result.pagesSent);
        job.insert(S("completion"), result.completion);
        const bool sent = result.completion == telvox::kCompleted && result.pagesSent > 0;
        LogInfo(S("Send"),
            S("job %1 to %2: ended with %3 (%4), %5 page(s)")
                .arg(HexId(id), job.value(S("number")).toString())
                .arg(result.completion)
                .arg(telvox::CompletionStatusText(result.completion))
                .arg(result.pagesSent));
        if (sent) {
            const QString archived = SentArchiveFolder() + u'/' + HexId(id) + S(".tif");
            QFile::remove(archived);
            if (QFile::rename(job.value(S("file")).toString(), archived)) {
                QJsonObject message = job;
                message.remove(S("status"));
                message.insert(S("file"), archived);
                m_sent[id] = message;
                m_outgoing.erase(it);
                Save();
                Emit(kEventsOutgoingQueue, S("OutgoingJobRemoved"), id);
                Emit(kEventsOutgoingArchive, S("OutgoingMessageAdded"), id);
                QTimer::singleShot(0, this, [this] { Pump(); });
                return;
            }
            LogWarning(S("Send"), S("job %1: the sent fax cannot be archived").arg(HexId(id)));
        }
        if (out.cancel) {
            RemoveOutgoing(id);
        } else {
            job.insert(S("status"), out.pause ? kJobPaused : kJobRetriesExceeded);
            Save();
            Emit(kEventsOutgoingQueue, S("OutgoingJobChanged"), id);
        }
        QTimer::singleShot(0, this, [this] { Pump(); });
    }

    // A caller on the line rings the service's number: the device answers when it is set to
    // answer by itself and is not on the line already.
    QJsonObject Ring(QLocalSocket* socket, const QJsonObject& r)
    {
        if (m_in.active || m_out.active)
            return Fail(S("busy"));
        if (m_device.value(S("receiveMode")).toInt() != 1)
            return Fail(S("no answer"));
        const qint64 id = m_nextId++;
        Save();
        m_in = {};
        m_in.active = true;
        m_in.id = id;
        m_in.socket = socket;
        m_in.part = QueueFolder() + S("/in") + HexId(id) + S(".tif.part");
        m_incoming[id] = QJsonObject { { S("id"), id }, { S("status"), kJobInProgress },
            { S("tsid"), r.value(S("tsid")).toString().left(20) }, { S("callerId"), QString() },
            { S("csid"), m_device.value(S("csid")).toString() },
            { S("transmissionStart"), NowMs() }, { S("currentPage"), 0 } };
        Emit(kEventsIncomingQueue, S("IncomingJobAdded"), id);
        LogInfo(S("Receive"), S("answering a call, job %1").arg(HexId(id)));
        return Ok({ { S("call"), id }, { S("rxFile"), m_in.part },
            { S("csi"), m_device.value(S("csid")).toString() } });
    }

    QJsonObject ReceptionEnded(const QJsonObject& r)
    {
        if (!m_in.active || r.value(S("call")).toInteger() != m_in.id)
            return Fail(S("no such call"));
        const telvox::CallResult result = telvox::CallResultOf(r);
        const Receiving in = m_in;
        m_in = {};
        QJsonObject job = m_incoming[in.id];
        m_incoming.erase(in.id);
        const QString archived = InboxArchiveFolder() + u'/' + HexId(in.id) + S(".tif");
        // Only whole pages the protocol delivered make a fax; a cancelled call keeps nothing.
        bool kept = false;
        if (!in.canceled && result.pagesReceived > 0 && telvox::ReadFaxPages(in.part)) {
            QFile::remove(archived);
            kept = QFile::rename(in.part, archived);
        }
        QFile::remove(in.part);
        Emit(kEventsIncomingQueue, S("IncomingJobRemoved"), in.id);
        if (kept) {
            job.remove(S("status"));
            job.remove(S("currentPage"));
            job.insert(S("tsid"), result.remoteIdSeenByAnswerer);
            job.insert(S("pages"), result.pagesReceived);
            job.insert(S("transmissionEnd"), NowMs());
            job.insert(S("file"), archived);
            job.insert(S("size"), QFileInfo(archived).size());
            job.insert(S("deviceName"), m_device.value(S("name")).toString());
            job.insert(S("completion"), result.rxCompletion);
            m_inbox[in.id] = job;
            Save();
            LogInfo(S("Receive"),
                S("job %1: %2 page(s) archived").arg(HexId(in.id)).arg(result.pagesReceived));
            Emit(kEventsIncomingArchive, S("IncomingMessageAdded"), in.id);
        } else {
            LogWarning(S("Receive"), S("job %1: nothing received").arg(HexId(in.id)));
        }
        QTimer::singleShot(0, this, [this] { Pump(); });
        return Ok();
    }

    void DropReception()
    {
        QFile::remove(m_in.part);
        m_incoming.erase(m_in.id);
        Emit(kEventsIncomingQueue, S("IncomingJobRemoved"), m_in.id);
        LogWarning(S("Receive"), S("the caller hung up before the call ended"));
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
        platform::log::Write(platform::log::Kind::Error, 0, S("FaxService::Start"), failure);
        err << "FaxService: " << failure << "\n";
        return 1;
    }
    LogInfo(
        S("Start"), S("fax service %1 started for %2").arg(::getpid()).arg(platform::WorldRoot()));
    return app.exec();
}

} // namespace msfax
