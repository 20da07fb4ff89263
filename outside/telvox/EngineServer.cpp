// The fax-modem engine's server: its fax base (Store), each device's state, and the Server that
// answers the clients' requests, runs the calls and ends when nobody uses it. One file of about
// 1,600 lines: the request handlers share the store, the devices and the sessions, which are
// private to this file; the protocol, the line, the cover pages and the pages are files of
// their own.
#include "outside/telvox/EngineServer.h"

#include "outside/telvox/CoverPage.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/LineStations.h"
#include "outside/telvox/TiffPages.h"
#include "outside/telvox/telvox4d.h"
#include "platform/core/MessageLines.h"
#include "platform/core/RootServerSocket.h"
#include "platform/core/Text.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/log/Log.h"
#include "platform/process/SessionEnd.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <tiffio.h>
}

namespace telvox {
namespace {

constexpr qint64 kLongestDueWaitMs = 10 * 60 * 1000;

using platform::Latin1;

// The server's own log: its program log ("Telvox4.log"), where every call, session and error
// goes, with errors and warnings also in "Errors.log".
void LogInfo(const QString& what, const QString& text)
{
    platform::log::Write(platform::log::Kind::Info, 0, u"EngineServer::" + what, text);
}
void LogWarning(const QString& what, const QString& text)
{
    platform::log::Write(platform::log::Kind::Warning, 0, u"EngineServer::" + what, text);
}
void LogError(const QString& what, const QString& text)
{
    platform::log::Write(platform::log::Kind::Error, 0, u"EngineServer::" + what, text);
}

QString Quoted(const QString& text)
{
    return u'"' + text + u'"';
}

// The arguments of a request that tell what it was about, for the log.
QString RequestArguments(const QString& op, const QJsonObject& r)
{
    QStringList parts;
    if (r.contains(Latin1("id")))
        parts << Latin1("id %1").arg(r.value(Latin1("id")).toInteger());
    if (op == Latin1("submit")) {
        const QJsonObject fax = r.value(Latin1("fax")).toObject();
        parts << u"number " + Quoted(fax.value(Latin1("Number")).toString());
        parts << u"files " + Quoted(fax.value(Latin1("Files")).toString());
        if (!fax.value(Latin1("CoverPage")).toString().isEmpty())
            parts << u"cover page " + Quoted(fax.value(Latin1("CoverPage")).toString());
    } else if (op == Latin1("find")) {
        parts << u"files " + Quoted(r.value(Latin1("files")).toString());
    } else if (op == Latin1("list")) {
        parts << Latin1("log %1").arg(r.value(Latin1("log")).toInt());
        if (!r.value(Latin1("query")).toString().isEmpty())
            parts << u"query " + Quoted(r.value(Latin1("query")).toString());
    } else if (op == Latin1("getOption") || op == Latin1("setOption")) {
        parts << u"name " + Quoted(r.value(Latin1("name")).toString());
        if (op == Latin1("setOption"))
            parts << u"value " + Quoted(r.value(Latin1("value")).toString());
    } else if (op == Latin1("setDevice")) {
        parts << Latin1("index %1").arg(r.value(Latin1("index")).toInteger(-1));
        for (const char* flag : { "receive", "send" })
            if (r.contains(Latin1(flag)))
                parts << Latin1("%1 %2").arg(
                    Latin1(flag), r.value(Latin1(flag)).toBool() ? Latin1("on") : Latin1("off"));
    }
    return parts.join(Latin1(", "));
}

// What an answer says, for the log.
QString AnswerSummary(const QString& op, const QJsonObject& answer)
{
    if (!answer.value(Latin1("ok")).toBool())
        return u"failed: " + answer.value(Latin1("error")).toString(Latin1("refused"));
    if (op == Latin1("submit"))
        return Latin1("ok, fax %1").arg(answer.value(Latin1("id")).toInteger());
    if (op == Latin1("list") || op == Latin1("find"))
        return Latin1("ok, %1 fax(es)").arg(answer.value(Latin1("ids")).toArray().size());
    if (op == Latin1("get") && answer.value(Latin1("fax")).isNull())
        return Latin1("ok, no such fax");
    if (op == Latin1("devices"))
        return Latin1("ok, %1 device(s)").arg(answer.value(Latin1("devices")).toArray().size());
    if (op == Latin1("getOption"))
        return u"ok, " + Quoted(answer.value(Latin1("value")).toString());
    return Latin1("ok");
}

/// The faxes and options, in SQLite with full synchronous commits: a fax that was accepted or
/// received is on disk before anyone hears of it.
class Store {
public:
    ~Store()
    {
        if (m_db)
            sqlite3_close(m_db);
    }

    bool Open(const QString& path, QString* error)
    {
        if (sqlite3_open(QFile::encodeName(path).constData(), &m_db) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        sqlite3_busy_timeout(m_db, 5000);
        const bool ok = Exec("PRAGMA journal_mode=WAL") && Exec("PRAGMA synchronous=FULL")
            && Exec("CREATE TABLE IF NOT EXISTS faxes(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "data TEXT NOT NULL)")
            && Exec("CREATE TABLE IF NOT EXISTS options(name TEXT PRIMARY KEY COLLATE NOCASE, "
                    "value TEXT NOT NULL)")
            && Migrate();
        if (!ok)
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return ok;
    }

    bool Exec(const char* sql)
    {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    bool Begin() { return Exec("BEGIN IMMEDIATE"); }
    bool Commit() { return Exec("COMMIT"); }
    void Rollback() { Exec("ROLLBACK"); }

    /// The new fax's id; 0 on failure.
    qint64 Insert(QJsonObject fax)
    {
        // A savepoint (inside a caller's transaction or on its own): a record that cannot be
        // written whole (a full disk) leaves no empty fax behind.
        if (!Exec("SAVEPOINT insert_fax"))
            return 0;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, "INSERT INTO faxes(data) VALUES('{}')", -1, &s, nullptr);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        const qint64 id = ok ? sqlite3_last_insert_rowid(m_db) : 0;
        fax.insert(Latin1("ID"), id);
        if (id == 0 || !Update(fax) || !Exec("RELEASE insert_fax")) {
            const int cause = sqlite3_system_errno(m_db);
            m_insertError = cause == ENOSPC || cause == EDQUOT
                ? QString::fromLocal8Bit(std::strerror(cause))
                : QString::fromUtf8(sqlite3_errmsg(m_db));
            Exec("ROLLBACK TO insert_fax");
            Exec("RELEASE insert_fax");
            return 0;
        }
        return id;
    }

    /// Why the last Insert failed: the system's reason for a full disk, else the database's.
    QString InsertError() const { return m_insertError; }

    bool Update(const QJsonObject& fax)
    {
        const QByteArray data = QJsonDocument(fax).toJson(QJsonDocument::Compact);
        return SetRecord(fax.value(Latin1("ID")).toInteger(), data, fax);
    }

    bool Delete(qint64 id)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, "DELETE FROM faxes WHERE id=?", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        const bool ok = sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(m_db) > 0;
        sqlite3_finalize(s);
        return ok;
    }

    std::vector<QJsonObject> All() { return Select("SELECT data FROM faxes ORDER BY id", {}); }

    /// The ids of the faxes given exactly these files, in the order they were stored; the
    /// store's error when it cannot be read (which says nothing of whether the fax is here).
    std::expected<QList<qint64>, QString> WithFiles(const QString& files)
    {
        QList<qint64> ids;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db,
                "SELECT id FROM faxes WHERE json_extract(data, '$.Files') = ? ORDER BY id", -1, &s,
                nullptr)
            != SQLITE_OK)
            return std::unexpected(QString::fromUtf8(sqlite3_errmsg(m_db)));
        const QByteArray f = files.toUtf8();
        sqlite3_bind_text(s, 1, f.constData(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(s)) == SQLITE_ROW)
            ids.append(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        if (step != SQLITE_DONE)
            return std::unexpected(QString::fromUtf8(sqlite3_errmsg(m_db)));
        return ids;
    }

    /// The faxes waiting in the queue.
    std::vector<QJsonObject> Pending()
    {
        return Select("SELECT data FROM faxes WHERE log=? ORDER BY id", { kLogPending });
    }

    /// The ids of a list, in the order they were stored; with records, each fax's record too
    /// (read in the same statement, so ids and records agree).
    QList<qint64> Listed(const ListSelection& selection, QJsonArray* records = nullptr)
    {
        QList<qint64> ids;
        if (selection.values.isEmpty())
            return ids;
        const QString columns = records ? Latin1("id, data") : Latin1("id");
        QString sql = u"SELECT " + columns
            + (selection.field == ListSelection::Field::Log
                    ? Latin1(" FROM faxes WHERE log IN (")
                    : Latin1(" FROM faxes WHERE queue IN ("));
        for (qsizetype i = 0; i < selection.values.size(); ++i)
            sql += i ? Latin1(",?") : Latin1("?");
        sql += Latin1(") ORDER BY id");
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr);
        for (qsizetype i = 0; i < selection.values.size(); ++i)
            sqlite3_bind_int64(s, static_cast<int>(i + 1), selection.values[i]);
        while (sqlite3_step(s) == SQLITE_ROW) {
            ids.append(sqlite3_column_int64(s, 0));
            if (records) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
                records->append(QJsonDocument::fromJson(QByteArray(text)).object());
            }
        }
        sqlite3_finalize(s);
        return ids;
    }

    std::optional<QJsonObject> Get(qint64 id)
    {
        std::optional<QJsonObject> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT data FROM faxes WHERE id=?", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, id);
        if (sqlite3_step(s) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out = QJsonDocument::fromJson(QByteArray(text)).object();
        }
        sqlite3_finalize(s);
        return out;
    }

    QString Option(const QString& name, const QString& fallback)
    {
        QString out = fallback;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT value FROM options WHERE name=?", -1, &s, nullptr);
        const QByteArray n = name.toUtf8();
        sqlite3_bind_text(s, 1, n.constData(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }

    bool SetOption(const QString& name, const QString& value)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            m_db, "INSERT OR REPLACE INTO options(name, value) VALUES(?, ?)", -1, &s, nullptr);
        const QByteArray n = name.toUtf8();
        const QByteArray v = value.toUtf8();
        sqlite3_bind_text(s, 1, n.constData(), static_cast<int>(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, v.constData(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }

private:
    // The fields the queue and the lists select on are columns beside the record, kept equal
    // to the record's own values on every write; the record stays the one source.
    bool SetRecord(qint64 id, const QByteArray& data, const QJsonObject& fax)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(
            m_db, "UPDATE faxes SET data=?, log=?, queue=? WHERE id=?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, fax.value(Latin1("Log")).toInt());
        sqlite3_bind_int64(s, 3, fax.value(Latin1("Queue")).toInt());
        sqlite3_bind_int64(s, 4, id);
        const bool ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        return ok;
    }

    // A store of the first layout keeps each fax as its record only: the columns and their
    // indexes are added and filled from the records in one transaction, so a store is either
    // still the old one or wholly the new one.
    bool Migrate()
    {
        int version = 0;
        {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &s, nullptr);
            if (sqlite3_step(s) == SQLITE_ROW)
                version = sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
        }
        if (version >= kStoreVersion)
            return true;
        if (!Begin())
            return false;
        bool ok = Exec("ALTER TABLE faxes ADD COLUMN log INTEGER NOT NULL DEFAULT 0")
            && Exec("ALTER TABLE faxes ADD COLUMN queue INTEGER NOT NULL DEFAULT 0");
        if (ok) {
            std::vector<std::pair<qint64, QByteArray>> records;
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(m_db, "SELECT id, data FROM faxes", -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
                records.emplace_back(sqlite3_column_int64(s, 0), QByteArray(text));
            }
            sqlite3_finalize(s);
            for (const auto& [id, data] : records) {
                // The record is written back as it was read, byte for byte.
                ok = ok && SetRecord(id, data, QJsonDocument::fromJson(data).object());
            }
        }
        ok = ok && Exec("CREATE INDEX faxes_log ON faxes(log)")
            && Exec("CREATE INDEX faxes_queue ON faxes(queue)") && Exec("PRAGMA user_version=1")
            && Commit();
        if (!ok)
            Rollback();
        return ok;
    }

    std::vector<QJsonObject> Select(const char* sql, std::initializer_list<qint64> values)
    {
        std::vector<QJsonObject> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
        int index = 0;
        for (const qint64 value : values)
            sqlite3_bind_int64(s, ++index, value);
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out.push_back(QJsonDocument::fromJson(QByteArray(text)).object());
        }
        sqlite3_finalize(s);
        return out;
    }

    static constexpr int kStoreVersion = 1;
    sqlite3* m_db = nullptr;
    QString m_insertError;
};

/// What a device shows of the call on it (the fax monitor reads these).
struct DeviceState {
    qint64 faxId = 0;
    int state = kStateOk;
    QString statusText = Latin1("Idle");
    int pages = 0;
    int pagesSent = 0;
    bool sending = false;
    bool receiving = false;
    QJsonObject fax;
    int speed = 0;
};

int CountPages(const QString& file)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!tif)
        return 0;
    const int n = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return n;
}

QString StateText(int state)
{
    switch (state) {
    case kStateSendInit:
    case kStateSendDialing:
        return Latin1("Dialing");
    case kStateAnswering:
        return Latin1("Answering");
    case kStateSendFdcs:
    case kStateRxNegotiate:
        return Latin1("Negotiating");
    case kStateSending:
        return Latin1("Sending");
    case kStateRxData:
        return Latin1("Receiving");
    case kStatePageEnd:
    case kStateRxPageEnd:
        return Latin1("Page done");
    case kStateComplete:
        return Latin1("Completed");
    case kStateError:
        return Latin1("Error");
    default:
        return Latin1("Idle");
    }
}

class Server : public QObject {
public:
    bool Start(QString* error)
    {
        m_receivePathDefault = DefaultReceivePath();
        if (!m_store.Open(EngineFolder() + QStringLiteral("/engine.db"), error))
            return false;
        ReloadModems();
        Recover();
        // Only the holder of the server mutex gets here: a socket file left is a dead server's.
        if (auto listened = m_socket.Listen(); !listened) {
            *error = listened.error();
            return false;
        }
        connect(&m_server, &QLocalServer::newConnection, this, [this] { Accept(); });
        m_idleEnd.setSingleShot(true);
        connect(&m_idleEnd, &QTimer::timeout, this, [this] { EndIfIdle(); });
        // Armed only for the next fax that waits for its time; everything else that can start
        // a call (a submit, a call's end) pumps at once.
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
        // The clients' sockets die with the local server, after this object's members: their
        // "disconnected" handlers must not reach the subscriber list by then.
        for (QLocalSocket* socket : m_server.findChildren<QLocalSocket*>())
            socket->disconnect(this);
    }

private:
    // A call that was on the line when the server died never reached its end: the receiving
    // side committed nothing, so the fax is simply pending again. Its half-received ".part"
    // file goes. A whole "RX*.tif" that no record names stays: a reception is renamed from
    // ".part" only once whole, so such a file is one the user kept when deleting its fax.
    void Recover()
    {
        QSet<QString> named;
        for (QJsonObject fax : m_store.All()) {
            if (fax.value(Latin1("Log")).toInt() == kLogSending) {
                fax.insert(Latin1("Log"), kLogPending);
                fax.insert(Latin1("Queue"), kQueuePending);
                fax.insert(Latin1("Status"), Latin1("Pending"));
                m_store.Update(fax);
            }
            for (const QString& f : fax.value(Latin1("Files")).toString().split(QLatin1Char('+')))
                named.insert(QFileInfo(f).absoluteFilePath());
        }
        QDir received(ReceivePath());
        for (const QFileInfo& f : received.entryInfoList({ Latin1("*.part") }, QDir::Files))
            if (!named.contains(f.absoluteFilePath()))
                QFile::remove(f.absoluteFilePath());
        QDir work(EngineFolder() + Latin1("/work"));
        work.removeRecursively();
    }

    QString ReceivePath()
    {
        const QString path = m_store.Option(Latin1("ReceivePath"), m_receivePathDefault);
        QDir().mkpath(path);
        return path;
    }

    void ReloadModems()
    {
        auto config = ReadModemsConfig();
        m_config = config ? *config : ModemsConfig {};
        m_devices.resize(m_config.modems.size());
    }

    void Accept()
    {
        while (QLocalSocket* socket = m_server.nextPendingConnection()) {
            m_clients.insert(socket);
            m_idleEnd.stop();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                m_clients.remove(socket);
                if (m_incoming.active && m_incoming.socket == socket)
                    DropIncoming();
                m_subscribers.removeAll(socket);
                JrHolderGone(socket);
                std::erase_if(
                    m_apps, [socket](const auto& app) { return app.second.socket == socket; });
                socket->deleteLater();
                ArmIdleEnd();
            });
        }
    }

public:
    /// Runs once the server has decided to end for want of clients and work, before its socket
    /// closes: gives up the server's mutex, so a client that starts a server now is not
    /// turned away by this one.
    void SetOnIdleEnd(std::function<void()> onIdleEnd) { m_onIdleEnd = std::move(onIdleEnd); }

private:
    // Nobody holds the engine and it has nothing to send or receive.
    bool Idle()
    {
        return m_clients.isEmpty() && m_callFaxId == 0 && !m_incoming.active
            && !m_stationCall.client && !m_quit && m_store.Pending().empty();
    }

    // An engine that nobody calls on and that has nothing to do ends after a while: its
    // clients start it when they need it again.
    void ArmIdleEnd()
    {
        if (!Idle()) {
            m_idleEnd.stop();
            return;
        }
        if (m_idleEnd.isActive())
            return;
        bool ok = false;
        const int seconds
            = m_store.Option(QString::fromLatin1(kIdleEndOption), QString()).toInt(&ok);
        m_idleEnd.start(
            1000 * (ok && seconds > 0 ? std::min(seconds, 86400) : kIdleEndDefaultSeconds));
    }

    void EndIfIdle()
    {
        if (!Idle())
            return;
        // From here no client reaches the socket; one that connected before waits in the
        // listening queue and is taken now, which keeps the engine.
        m_socket.StopKeeping();
        QFile::remove(m_socket.Path());
        // Each look takes one waiting connection; a bound, should taking one keep failing.
        bool timedOut = false;
        for (int look = 0; look < 64 && !timedOut && m_server.isListening(); ++look) {
            m_server.waitForNewConnection(0, &timedOut);
            Accept();
        }
        if (!Idle()) {
            if (auto listened = m_socket.Listen(); !listened)
                LogError(Latin1("Stop"),
                    Latin1("a client came as the engine was ending, but its socket cannot be made "
                           "again: %1")
                        .arg(listened.error()));
            return;
        }
        LogInfo(Latin1("Stop"),
            Latin1("no client and nothing to send for a while: the engine server ends"));
        // Closed while the mutex is held: closing removes the socket's path, which a server
        // started after the mutex is free makes its own.
        m_server.close();
        if (m_onIdleEnd)
            m_onIdleEnd();
        QCoreApplication::exit(0);
    }

    void Read(QLocalSocket* socket)
    {
        const auto logged = [&](const QJsonObject& request, const QJsonObject& answer) {
            const QString op = request.value(Latin1("op")).toString();
            const QString call = RequestArguments(op, request);
            const QString text
                = (call.isEmpty() ? QString() : call + Latin1(": ")) + AnswerSummary(op, answer);
            const QString what = op.isEmpty() ? Latin1("Request") : op;
            if (!answer.value(Latin1("ok")).toBool())
                LogWarning(what, text);
            else if (!SameAsLastPoll(op, call, answer))
                LogInfo(what, text);
        };
        const bool kept = platform::AnswerRequests(
            *socket,
            [&](const QJsonObject& request) {
                QJsonObject answer = Handle(socket, request);
                logged(request, answer);
                return answer;
            },
            platform::kMaxMessageLineBytes,
            // Its client gave up waiting (this engine was stopped, or held up) and told its user
            // the request failed: carrying it out now would undo what the user was told.
            [&](const QJsonObject& request, const QJsonObject& answer) {
                logged(request, answer);
            });
        if (m_quit)
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        // A peer that sends a line longer than any request is broken; drop it.
        if (!kept)
            socket->abort();
    }

    // True when a request that only looks (the devices, a list, a fax, an option) got the
    // answer the same request got last time: clients poll, and a log line a poll would
    // swamp the log with what it already says.
    bool SameAsLastPoll(const QString& op, const QString& call, const QJsonObject& answer)
    {
        static const QSet<QString> kPolls { Latin1("devices"), Latin1("list"), Latin1("get"),
            Latin1("getOption"), Latin1("ping") };
        if (!kPolls.contains(op))
            return false;
        const size_t fingerprint = qHash(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        const size_t key = qHash(op + u'\n' + call);
        const auto last = m_lastPolls.constFind(key);
        if (last != m_lastPolls.constEnd() && *last == fingerprint)
            return true;
        // Bounded, by number and size: a client that walks many faxes must not grow the server.
        if (m_lastPolls.size() >= 1024)
            m_lastPolls.clear();
        m_lastPolls.insert(key, fingerprint);
        return false;
    }

    QJsonObject Fail(const QString& text)
    {
        return { { Latin1("ok"), false }, { Latin1("error"), text } };
    }

    QJsonObject Handle(QLocalSocket* socket, const QJsonObject& r)
    {
        const QString op = r.value(Latin1("op")).toString();
        const qint64 id = r.value(Latin1("id")).toInteger();
        if (op == Latin1("ping"))
            return { { Latin1("ok"), true }, { Latin1("pid"), static_cast<qint64>(getpid()) } };
        if (op == Latin1("subscribe")) {
            if (!m_subscribers.contains(socket))
                m_subscribers.append(socket);
            return { { Latin1("ok"), true } };
        }
        if (op == Latin1("submit"))
            return Submit(r.value(Latin1("fax")).toObject());
        if (op == Latin1("registerApp")) {
            const QString name = r.value(Latin1("name")).toString();
            const auto window = static_cast<platform::Hwnd>(r.value(Latin1("window")).toInteger());
            if (name.isEmpty() || name.size() > 255 || window == 0)
                return Fail(Latin1("bad application"));
            const std::uint32_t handle = ++m_lastApp;
            m_apps[handle] = { name, window, false, socket };
            return { { Latin1("ok"), true }, { Latin1("handle"), qint64(handle) } };
        }
        if (op == Latin1("subscribeApp") || op == Latin1("unregisterApp")) {
            const auto app = m_apps.find(std::uint32_t(r.value(Latin1("handle")).toInteger()));
            if (app == m_apps.end() || app->second.socket != socket)
                return Fail(Latin1("no such registration"));
            if (op == Latin1("subscribeApp"))
                app->second.subscribed = true;
            else
                m_apps.erase(app);
            return { { Latin1("ok"), true } };
        }
        if (op == Latin1("announceConversion"))
            return AnnounceConversion(r);
        if (op == Latin1("list")) {
            QJsonArray ids;
            QJsonArray records;
            const bool withRecords = r.value(Latin1("records")).toBool();
            for (const qint64 listed :
                m_store.Listed(SelectionOfList(r.value(Latin1("log")).toInt(),
                                   r.value(Latin1("query")).toString()),
                    withRecords ? &records : nullptr))
                ids.append(listed);
            QJsonObject answer { { Latin1("ok"), true }, { Latin1("ids"), ids } };
            if (withRecords)
                answer.insert(Latin1("faxes"), records);
            return answer;
        }
        if (op == Latin1("find")) {
            // Which faxes were given a document: someone who did not hear the answer to a submit
            // asks whether the fax is here. A submit its client sent before it ended may still
            // wait to be read: what every other connection sent is handled first, so "not here"
            // stays true.
            const QString files = r.value(Latin1("files")).toString();
            if (files.isEmpty())
                return Fail(Latin1("no files"));
            const QSet<QLocalSocket*> others = m_clients;
            for (QLocalSocket* other : others) {
                if (other == socket || !m_clients.contains(other))
                    continue;
                if (other->bytesAvailable() > 0)
                    Read(other);
                else
                    (void)other->waitForReadyRead(0);
            }
            // A store that cannot be read is no "not here": the asker learns nothing.
            const auto found = m_store.WithFiles(files);
            if (!found)
                return Fail(Latin1("the faxes cannot be looked up: ") + found.error());
            QJsonArray ids;
            for (const qint64 id : *found)
                ids.append(id);
            return { { Latin1("ok"), true }, { Latin1("ids"), ids } };
        }
        if (op == Latin1("get")) {
            auto fax = m_store.Get(id);
            return { { Latin1("ok"), true },
                { Latin1("fax"), fax ? QJsonValue(*fax) : QJsonValue() } };
        }
        if (op == Latin1("cancel"))
            return Cancel(id);
        if (op == Latin1("jrListen"))
            return JrListen(socket, r);
        if (op == Latin1("jrCancel"))
            return JrCancel(socket, r);
        if (op == Latin1("delete")) {
            if (id == m_callFaxId)
                return Fail(Latin1("the fax is on the line"));
            if (!m_store.Delete(id))
                return Fail(Latin1("no such fax"));
            Emit({ { Latin1("event"), Latin1("Remove") }, { Latin1("id"), id } });
            return { { Latin1("ok"), true } };
        }
        if (op == Latin1("devices"))
            return { { Latin1("ok"), true }, { Latin1("devices"), Devices() } };
        if (op == Latin1("setDevice"))
            return SetDevice(r);
        if (op == Latin1("ring"))
            return Ring(socket, r);
        if (op == Latin1("callEnded"))
            return RingEnded(r);
        if (op == Latin1("getOption")) {
            const QString name = r.value(Latin1("name")).toString();
            QString fallback;
            if (name.compare(Latin1("AutoReceive"), Qt::CaseInsensitive) == 0)
                fallback = Latin1("ON");
            else if (name.compare(Latin1("ReceivePath"), Qt::CaseInsensitive) == 0)
                fallback = m_receivePathDefault;
            return { { Latin1("ok"), true }, { Latin1("value"), m_store.Option(name, fallback) } };
        }
        if (op == Latin1("setOption")) {
            const QString name = r.value(Latin1("name")).toString();
            if (name.isEmpty() || name.size() > 255)
                return Fail(Latin1("bad option name"));
            return { { Latin1("ok"),
                m_store.SetOption(name, r.value(Latin1("value")).toString()) } };
        }
        if (op == Latin1("detect")) {
            // Detection looks at the modems the root configures; its end is an event, as with
            // real modems, and it comes after the answer, as late as the root says (or never).
            const auto config = ReadModemsConfig();
            const int ms = config ? config->detectionMs : 0;
            const bool announce = config ? config->detectionEndEvent : true;
            QTimer::singleShot(ms, this, [this, announce] {
                ReloadModems();
                if (announce)
                    Emit({ { Latin1("event"), Latin1("DetectionFinished") } });
            });
            return { { Latin1("ok"), true } };
        }
        if (op == Latin1("shutdown")) {
            m_quit = true;
            return { { Latin1("ok"), true } };
        }
        return Fail(Latin1("unknown request"));
    }

    // Posts the job record to every subscribed application registered under the printer's
    // name. A window that is gone ends its registration.
    QJsonObject AnnounceConversion(const QJsonObject& r)
    {
        const QString printer = r.value(Latin1("printer")).toString();
        const auto error = static_cast<std::int16_t>(r.value(Latin1("error")).toInt());
        const QByteArray record = MakeJobRecord(r.value(Latin1("path")).toString(), error);
        int delivered = 0;
        for (auto it = m_apps.begin(); it != m_apps.end();) {
            const AppRegistration& app = it->second;
            if (!app.subscribed || app.name.compare(printer, Qt::CaseInsensitive) != 0) {
                ++it;
                continue;
            }
            const std::int32_t status = platform::windows::PostMessage(
                app.window, kWmFaxAppNotify, kFaxAppJobConverted, 1, record);
            if (status == 0)
                ++delivered;
            if (status == platform::windows::kErrorInvalidWindowHandle)
                it = m_apps.erase(it);
            else
                ++it;
        }
        return { { Latin1("ok"), true }, { Latin1("delivered"), delivered } };
    }

    QJsonObject Submit(QJsonObject fax)
    {
        // Only the fields a client may set come from the request; the engine owns the rest.
        for (const char* owned : { "ID", "Log", "Queue", "StatusIDX", "Status", "RetryCount",
                 "PagesSent", "RemoteID", "SentDate", "SentTime", "Speed", "Duration", "HangupCode",
                 "NextAttempt", "RetryDate", "RetryTime", "Port" })
            fax.remove(Latin1(owned));
        int pages = 0;
        for (const QString& f : fax.value(Latin1("Files")).toString().split(QLatin1Char('+')))
            if (!f.trimmed().isEmpty())
                pages += CountPages(f.trimmed());
        // The engine draws a cover page as one page in front of the documents.
        if (!fax.value(Latin1("CoverPage")).toString().trimmed().isEmpty())
            ++pages;
        fax.insert(Latin1("Pages"), pages);
        fax.insert(Latin1("PagesSent"), 0);
        fax.insert(Latin1("Log"), kLogPending);
        fax.insert(Latin1("Queue"), kQueuePending);
        fax.insert(Latin1("StatusIDX"), 0);
        fax.insert(Latin1("Status"), Latin1("Pending"));
        fax.insert(Latin1("RetryCount"), 0);
        fax.insert(Latin1("Port"), 0);
        fax.insert(Latin1("NextAttempt"), 0);
        const qint64 id = m_store.Insert(fax);
        if (id == 0)
            return Fail(u"the fax cannot be stored: "_qs + m_store.InsertError());
        Emit({ { Latin1("event"), Latin1("LogAdd") }, { Latin1("log"), kAddPending },
            { Latin1("id"), id } });
        QTimer::singleShot(0, this, [this] { Pump(); });
        return { { Latin1("ok"), true }, { Latin1("id"), id } };
    }

    QJsonObject Cancel(qint64 id)
    {
        auto fax = m_store.Get(id);
        if (!fax)
            return Fail(Latin1("no such fax"));
        if (id == m_callFaxId) {
            m_cancel = true;
            return { { Latin1("ok"), true } };
        }
        if (fax->value(Latin1("Log")).toInt() != kLogPending)
            return Fail(Latin1("the fax is not in the queue"));
        Finish(*fax, kUserCancelled, false);
        m_store.Update(*fax);
        Emit({ { Latin1("event"), Latin1("LogAdd") }, { Latin1("log"), kAddSendFailed },
            { Latin1("id"), id } });
        return { { Latin1("ok"), true } };
    }

    QJsonArray Devices()
    {
        QJsonArray out;
        for (size_t i = 0; i < m_config.modems.size(); ++i) {
            const VirtualModem& m = m_config.modems[i];
            const DeviceState& d = m_devices[i];
            out.append(QJsonObject { { Latin1("port"), m.port }, { Latin1("number"), m.number },
                { Latin1("name"), QString(Latin1("Virtual fax modem ") + m.number) },
                { Latin1("receive"), m.receive }, { Latin1("send"), m.send },
                { Latin1("classes"), QJsonArray::fromStringList(m.classes) },
                { Latin1("faxId"), d.faxId }, { Latin1("state"), d.state },
                { Latin1("statusText"), d.statusText }, { Latin1("pages"), d.pages },
                { Latin1("pagesSent"), d.pagesSent }, { Latin1("sending"), d.sending },
                { Latin1("receiving"), d.receiving }, { Latin1("speed"), d.speed },
                { Latin1("fax"), d.fax }, { Latin1("held"), m_jrHolds.contains(m.port) } });
        }
        return out;
    }

    QJsonObject SetDevice(const QJsonObject& r)
    {
        const qint64 index = r.value(Latin1("index")).toInteger(-1);
        if (index < 0 || index >= static_cast<qint64>(m_config.modems.size()))
            return Fail(Latin1("no such device"));
        VirtualModem& m = m_config.modems[static_cast<size_t>(index)];
        if (r.contains(Latin1("receive")))
            m.receive = r.value(Latin1("receive")).toBool();
        if (r.contains(Latin1("send")))
            m.send = r.value(Latin1("send")).toBool();
        QString error;
        if (!WriteModemsConfig(m_config, &error))
            return Fail(error);
        return { { Latin1("ok"), true } };
    }

    void Emit(const QJsonObject& event)
    {
        const QByteArray line = platform::MessageLine(event);
        for (const QPointer<QLocalSocket>& s : m_subscribers)
            if (s)
                s->write(line);
    }

    void SetDevice(int index, int state, int pages)
    {
        if (index < 0 || index >= static_cast<int>(m_devices.size()))
            return;
        DeviceState& d = m_devices[static_cast<size_t>(index)];
        d.state = state;
        d.statusText = StateText(state);
        if (d.sending) {
            d.pagesSent = pages;
            // The fax on the line counts its pages as they go: its lists show the page on the
            // line, not the count of the call before.
            if (state == kStatePageEnd && m_callFaxId != 0) {
                if (auto stored = m_store.Get(m_callFaxId)) {
                    QJsonObject fax = *stored;
                    fax.insert(Latin1("PagesSent"), pages);
                    m_store.Update(fax);
                }
            }
        } else {
            d.pages = std::max(d.pages, pages);
            // A receiver knows the pages so far, never the count to come: page n of n.
            d.pagesSent = d.pages;
        }
        if (state == kStatePortShut) {
            d.sending = false;
            d.receiving = false;
        }
        if (index == m_jrCallDevice)
            JrProgress(state, pages);
        Emit({ { Latin1("event"), Latin1("Status") }, { Latin1("device"), index },
            { Latin1("state"), state } });
    }

    static QDateTime ScheduledTime(const QJsonObject& fax)
    {
        const QDate date
            = QDate::fromString(fax.value(Latin1("Date")).toString(), Latin1("MM-dd-yyyy"));
        const QTime time = QTime::fromString(fax.value(Latin1("Time")).toString(), Latin1("hh:mm"));
        if (!date.isValid())
            return {};
        return QDateTime(date, time.isValid() ? time : QTime(0, 0));
    }

    /// Ends a send attempt: retried later, failed or sent. Returns the log index to announce.
    int Finish(QJsonObject& fax, int code, bool mayRetry)
    {
        const QDateTime now = QDateTime::currentDateTime();
        fax.insert(Latin1("StatusIDX"), code);
        fax.insert(Latin1("Status"), CompletionStatusText(code));
        fax.insert(Latin1("HangupCode"), QString::number(code));
        if (code == kCompleted) {
            fax.insert(Latin1("Log"), kLogSent);
            fax.insert(Latin1("Queue"), kQueueSent);
            fax.insert(Latin1("SentDate"), now.toString(Latin1("MM-dd-yyyy")));
            // To the second: faxes of one minute keep their order.
            fax.insert(Latin1("SentTime"), now.toString(Latin1("hh:mm:ss")));
            return kAddSent;
        }
        const int retries = fax.value(Latin1("Retries")).toInt();
        const int done = fax.value(Latin1("RetryCount")).toInt();
        if (mayRetry && done < retries) {
            fax.insert(Latin1("RetryCount"), done + 1);
            fax.insert(Latin1("Log"), kLogPending);
            fax.insert(Latin1("Queue"), kQueuePending);
            const QDateTime next
                = now.addSecs(std::max(0, fax.value(Latin1("RetryInterval")).toInt()));
            fax.insert(Latin1("NextAttempt"), next.toMSecsSinceEpoch());
            // The next try's moment in the engine's date and time texts, for its clients to show.
            fax.insert(Latin1("RetryDate"), next.toString(Latin1("MM-dd-yyyy")));
            fax.insert(Latin1("RetryTime"), next.toString(Latin1("hh:mm")));
            return kAddPending;
        }
        fax.insert(Latin1("Log"), kLogFailed);
        fax.insert(Latin1("Queue"), kQueueFailed);
        return kAddSendFailed;
    }

    void Pump()
    {
        m_nextDue.stop();
        if (m_callFaxId != 0 || m_incoming.active || m_quit)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::optional<QJsonObject> next;
        std::optional<qint64> due;
        for (const QJsonObject& fax : m_store.Pending()) {
            qint64 at = fax.value(Latin1("NextAttempt")).toInteger();
            if (const QDateTime scheduled = ScheduledTime(fax); scheduled.isValid())
                at = std::max(at, scheduled.toMSecsSinceEpoch());
            if (at > now) {
                due = std::min(due.value_or(at), at);
                continue;
            }
            if (!next
                || fax.value(Latin1("Priority")).toInt() > next->value(Latin1("Priority")).toInt())
                next = fax;
        }
        if (next) {
            StartCall(*next);
            return;
        }
        // A wait for a far time is cut short now and then, so a change of the clock is seen.
        if (due)
            m_nextDue.start(int(std::min(*due - now, kLongestDueWaitMs)));
        ArmIdleEnd();
    }

    int SendingDevice()
    {
        for (size_t i = 0; i < m_config.modems.size(); ++i)
            if (m_config.modems[i].send)
                return static_cast<int>(i);
        return -1;
    }

    // What the caller sends: the one document file itself, or a work file that joins the
    // cover page and the documents. False when a document or the cover page is missing or
    // cannot be read, or the fax has neither.
    bool PrepareDocument(const QJsonObject& fax, QString* tx)
    {
        const qint64 id = fax.value(Latin1("ID")).toInteger();
        QStringList files;
        for (const QString& f : fax.value(Latin1("Files")).toString().split(QLatin1Char('+')))
            if (!f.trimmed().isEmpty())
                files << f.trimmed();
        const QString cover = fax.value(Latin1("CoverPage")).toString();
        if (cover.trimmed().isEmpty()) {
            if (files.size() == 1) {
                *tx = files.front();
                return true;
            }
            if (files.isEmpty())
                return false;
        }
        QDir().mkpath(EngineFolder() + Latin1("/work"));
        *tx = EngineFolder() + Latin1("/work/%1.tif").arg(id);
        QFile::remove(*tx);
        std::vector<FaxPage> pages;
        for (const QString& f : files) {
            auto read = ReadDocumentPages(f);
            if (!read) {
                LogError(Latin1("Call"), Latin1("fax %1: %2").arg(id).arg(read.error()));
                return false;
            }
            pages.insert(pages.end(), read->begin(), read->end());
        }
        if (!cover.trimmed().isEmpty()) {
            const FaxResolution resolution = fax.value(Latin1("Resolution")).toInt() != 0
                ? FaxResolution::Fine
                : FaxResolution::Standard;
            auto page = RenderCoverPage(
                cover, CoverPageFieldsOf(fax, static_cast<int>(pages.size())), resolution);
            if (!page) {
                LogError(Latin1("Call"), Latin1("fax %1: %2").arg(id).arg(page.error()));
                return false;
            }
            pages.insert(pages.begin(), std::move(*page));
        }
        QString error;
        if (!WriteFaxPages(*tx, pages, &error)) {
            LogError(Latin1("Call"), Latin1("fax %1: %2").arg(id).arg(error));
            return false;
        }
        return true;
    }

    void StartCall(QJsonObject fax)
    {
        const qint64 id = fax.value(Latin1("ID")).toInteger();
        ReloadModems();
        const int from = SendingDevice();
        fax.insert(Latin1("Log"), kLogSending);
        fax.insert(Latin1("Queue"), kQueueSending);
        fax.insert(Latin1("Status"), Latin1("Sending"));
        fax.insert(Latin1("PagesSent"), 0);
        fax.remove(Latin1("RetryDate"));
        fax.remove(Latin1("RetryTime"));
        fax.insert(Latin1("Port"), from >= 0 ? m_config.modems[static_cast<size_t>(from)].port : 0);
        m_store.Update(fax);
        m_callFaxId = id;
        m_cancel = false;
        Emit({ { Latin1("event"), Latin1("LogAdd") }, { Latin1("log"), kAddSending },
            { Latin1("id"), id } });

        QString tx;
        const bool documentOk = PrepareDocument(fax, &tx);
        int to = -1;
        for (size_t i = 0; i < m_config.modems.size(); ++i)
            if (DialStringReaches(
                    fax.value(Latin1("Number")).toString(), m_config.modems[i].number))
                to = static_cast<int>(i);
        JrHold* jr = nullptr;
        if (to >= 0) {
            auto held = m_jrHolds.find(m_config.modems[static_cast<size_t>(to)].port);
            if (held != m_jrHolds.end() && held->second.socket)
                jr = &held->second;
        }
        // A number no modem of the engine has may be another program's station on the line.
        std::optional<LineStation> station;
        if (to < 0)
            station = FindLineStation(fax.value(Latin1("Number")).toString());
        int early = -1;
        if (from < 0)
            early = kErrorConnecting;
        else if (!documentOk)
            early = kInvalidFaxFiles;
        else if (station)
            early = RingStation(*station, fax);
        else if (to < 0
            || (!jr && (!m_config.modems[static_cast<size_t>(to)].receive || !AutoAnswering())))
            early = kNoAnswer;
        else if (to == from)
            early = kLineBusy;
        LogInfo(Latin1("Call"),
            Latin1("fax %1 to %2: started from port %3, %4 page(s)")
                .arg(id)
                .arg(Quoted(fax.value(Latin1("Number")).toString()))
                .arg(from >= 0 ? m_config.modems[static_cast<size_t>(from)].port : 0)
                .arg(fax.value(Latin1("Pages")).toInt()));
        if (early >= 0) {
            CallResult result;
            result.completion = early;
            QTimer::singleShot(0, this, [this, id, result] { CallEnded(id, -1, result, {}); });
            return;
        }

        DeviceState& out = m_devices[static_cast<size_t>(from)];
        out = DeviceState {};
        out.faxId = id;
        out.sending = true;
        out.pages = fax.value(Latin1("Pages")).toInt();
        out.fax = fax;
        if (to >= 0) {
            DeviceState& in = m_devices[static_cast<size_t>(to)];
            in = DeviceState {};
            in.receiving = true;
        }
        SetDevice(from, kStateInit, 0);
        SetDevice(to, kStateInitRx, 0);

        const QString stamp = QDateTime::currentDateTime().toString(Latin1("yyyyMMddhhmmsszzz"));
        // The junior control's files carry a name of their own: the engine's clean-up at start
        // removes only received files of its own that no record names. A station puts what it
        // received in place itself.
        const QString rxFinal = station ? QString()
            : jr                        ? jr->receiveDir + Latin1("/JR%1_%2.tif").arg(stamp).arg(id)
                                        : ReceivePath() + Latin1("/RX%1_%2.tif").arg(stamp).arg(id);
        CallRequest request;
        request.txFile = tx;
        request.txIdent = fax.value(Latin1("TSID")).toString();
        request.rxFile = station ? m_stationCall.rxFile : rxFinal + Latin1(".part");
        request.rxIdent = station ? m_stationCall.csi
            : jr
            ? jr->localId
            : m_store.Option(Latin1("ReceiveID"), m_config.modems[static_cast<size_t>(to)].number);
        if (jr)
            JrCallStarts(to, *jr);
        request.ecm = m_config.ecm;
        request.faults = m_config.faults;
        request.pace = m_config.pace;
        request.cancel = &m_cancel;
        QPointer<Server> self(this);
        request.details = [self, from, to](LineSide side, const CallDetails& details) {
            QMetaObject::invokeMethod(
                self,
                [self, side, from, to, details] {
                    if (!self)
                        return;
                    const bool answerer = side == LineSide::Answerer;
                    self->LineDetails(answerer ? to : from, answerer, details);
                    if (answerer && self->m_jrCallDevice == to)
                        self->JrDetails(details);
                },
                Qt::QueuedConnection);
        };
        request.progress = [self, from, to](LineSide side, FaxState state, int pages) {
            QMetaObject::invokeMethod(
                self,
                [self, side, state, pages, from, to] {
                    if (self)
                        self->SetDevice(side == LineSide::Caller ? from : to, state, pages);
                },
                Qt::QueuedConnection);
        };
        const int toCopy = to;
        m_call = std::thread([self, request, id, toCopy, rxFinal] {
            CallResult result = RunFaxCall(request);
            // A station puts what it received in place itself.
            if (rxFinal.isEmpty()) {
            } else if (result.pagesReceived > 0)
                QFile::rename(request.rxFile, rxFinal);
            else
                QFile::remove(request.rxFile);
            QMetaObject::invokeMethod(
                self,
                [self, id, toCopy, result, rxFinal] {
                    if (self)
                        self->CallEnded(id, toCopy, result, rxFinal);
                },
                Qt::QueuedConnection);
        });
    }

    void CallEnded(qint64 id, int to, const CallResult& result, const QString& rxFile)
    {
        if (m_call.joinable())
            m_call.join();
        if (m_stationCall.client) {
            SendCallEnded(*m_stationCall.client, m_stationCall.call, result);
            m_stationCall = {};
        }
        QFile::remove(EngineFolder() + Latin1("/work/%1.tif").arg(id));
        if (result.stalled)
            LogWarning(Latin1("CallEnded"),
                Latin1("fax %1: the line hung up after %2 s without progress, %3 page(s) across")
                    .arg(id)
                    .arg(qRound(result.audioSeconds))
                    .arg(result.pagesReceived));
        auto stored = m_store.Get(id);
        m_callFaxId = 0;
        // The line is free for the next fax, also when this one was deleted meanwhile.
        QTimer::singleShot(0, this, [this] { Pump(); });
        if (!stored) // deleted meanwhile
            return;
        QJsonObject fax = *stored;
        fax.insert(Latin1("PagesSent"), result.pagesSent);
        fax.insert(Latin1("Speed"), result.bitRate);
        fax.insert(Latin1("RemoteID"), result.remoteIdSeenByCaller);
        fax.insert(Latin1("Duration"), QString::number(qRound(result.audioSeconds)));
        const bool retryable
            = result.completion != kInvalidFaxFiles && result.completion != kUserCancelled;
        const int announce = Finish(fax, result.completion, retryable);
        const QString ended
            = Latin1("fax %1: ended with %2 (%3), %4 page(s) sent at %5 bit/s in %6 s")
                  .arg(id)
                  .arg(result.completion)
                  .arg(CompletionStatusText(result.completion))
                  .arg(result.pagesSent)
                  .arg(result.bitRate)
                  .arg(qRound(result.audioSeconds))
            + (announce == kAddPending           ? Latin1(", to be tried again")
                    : announce == kAddSendFailed ? Latin1(", failed")
                                                 : QString());
        if (result.completion == kCompleted)
            LogInfo(Latin1("Call"), ended);
        else
            LogWarning(Latin1("Call"), ended);

        // The sender's outcome and the receiver's new fax are one transaction: a crash before
        // it leaves the fax pending and nothing received, after it both; never one of them.
        qint64 rxId = 0;
        m_store.Begin();
        const bool forJr = to >= 0 && to == m_jrCallDevice;
        if (forJr)
            JrCallEnded(result, rxFile);
        if (!forJr && to >= 0 && result.pagesReceived > 0)
            rxId = m_store.Insert(ReceivedRecord(to, result, rxFile));
        if (!m_store.Update(fax) || !m_store.Commit()) {
            m_store.Rollback();
            rxId = 0;
        }
        if (!forJr && to >= 0 && result.pagesReceived > 0 && rxId == 0)
            LogError(Latin1("Call"),
                Latin1("fax %1: the outcome and the received fax cannot be stored").arg(id));
        if (rxId)
            AnnounceReceived(Latin1("fax %1").arg(id), to, rxId, result, rxFile);
        Emit({ { Latin1("event"), Latin1("LogAdd") }, { Latin1("log"), announce },
            { Latin1("id"), id } });
    }

    // The engine answers calls itself only while automatic reception is on.
    bool AutoAnswering()
    {
        const QString v = m_store.Option(Latin1("AutoReceive"), Latin1("ON")).trimmed();
        return v.compare(Latin1("OFF"), Qt::CaseInsensitive) != 0 && v != Latin1("0");
    }

    // A port the junior control holds: a call to it is answered for that control alone, into
    // its folder, and never enters the engine's lists.
    struct JrHold {
        QPointer<QLocalSocket> socket;
        QString localId;
        QString receiveDir;
        QJsonObject status;
    };

    static QJsonObject JrIdleStatus()
    {
        return { { Latin1("RemoteID"), QString() }, { Latin1("ConnectSpeed"), 0 },
            { Latin1("LastEventType"), 0 }, { Latin1("NegotiatedResolution"), 0 },
            { Latin1("CurrentStatus"), kStateOk }, { Latin1("StartTime"), 0 },
            { Latin1("EndTime"), 0 }, { Latin1("ReceiveFileName"), QString() },
            { Latin1("Pages"), 0 }, { Latin1("ErrorCode"), 0 }, { Latin1("ErrorDesc"), QString() },
            { Latin1("PagesCompleted"), 0 }, { Latin1("CurrentStatusDesc"), StateText(kStateOk) } };
    }

    // The junior control's events by their position in its event interface.
    enum JrEvent {
        kJrStatus = 1,
        kJrNegotiatedParms = 3,
        kJrPages = 4,
        kJrStartTime = 5,
        kJrEndTime = 6,
        kJrCompletionStatus = 7,
        kJrRing = 8,
        kJrReceiveFileName = 9
    };

    void JrEmit(int port, JrHold& hold, JrEvent event, const QJsonObject& extra = {})
    {
        if (!hold.socket)
            return;
        if (event != kJrRing)
            hold.status.insert(Latin1("LastEventType"), static_cast<int>(event));
        QJsonObject e { { Latin1("event"), Latin1("Jr") }, { Latin1("port"), port },
            { Latin1("position"), static_cast<int>(event) }, { Latin1("status"), hold.status } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            e.insert(it.key(), it.value());
        platform::WriteMessage(*hold.socket, e);
    }

    int DeviceOfPort(int port) const
    {
        for (size_t i = 0; i < m_config.modems.size(); ++i)
            if (m_config.modems[i].port == port)
                return static_cast<int>(i);
        return -1;
    }

    QJsonObject JrListen(QLocalSocket* socket, const QJsonObject& r)
    {
        const int port = r.value(Latin1("port")).toInt(-1);
        const int index = DeviceOfPort(port);
        if (index < 0)
            return Fail(Latin1("no such port"));
        auto held = m_jrHolds.find(port);
        if (held != m_jrHolds.end() && held->second.socket)
            return Fail(held->second.socket == socket ? Latin1("already listening")
                                                      : Latin1("the port is in use"));
        const DeviceState& device = m_devices[static_cast<size_t>(index)];
        if (device.sending || device.receiving)
            return Fail(Latin1("the port is in use"));
        const QString folder = r.value(Latin1("receiveDir")).toString();
        if (folder.isEmpty() || !QDir().mkpath(folder) || !QFileInfo(folder).isWritable())
            return Fail(Latin1("the receive folder cannot be written"));
        const QString localId = r.value(Latin1("localId")).toString();
        m_jrHolds[port] = JrHold { socket, localId, QDir(folder).absolutePath(), JrIdleStatus() };
        m_jrHolds[port].status.insert(Latin1("CurrentStatusDesc"), Latin1("Waiting for a call"));
        // The control hears that it waits, after its answer.
        QTimer::singleShot(0, this, [this, port, socket] {
            auto h = m_jrHolds.find(port);
            if (h != m_jrHolds.end() && h->second.socket == socket
                && DeviceOfPort(port) != m_jrCallDevice)
                JrEmit(port, h->second, kJrStatus);
        });
        return { { Latin1("ok"), true } };
    }

    QJsonObject JrCancel(QLocalSocket* socket, const QJsonObject& r)
    {
        const int port = r.value(Latin1("port")).toInt(-1);
        auto held = m_jrHolds.find(port);
        if (held == m_jrHolds.end() || held->second.socket != socket)
            return Fail(Latin1("not listening on this port"));
        if (m_jrCallDevice >= 0 && DeviceOfPort(port) == m_jrCallDevice) {
            m_cancel = true;
            return { { Latin1("ok"), true } };
        }
        // No call yet: the reception ends at once, after the answer.
        QTimer::singleShot(0, this, [this, port] {
            auto h = m_jrHolds.find(port);
            if (h == m_jrHolds.end())
                return;
            JrHold hold = h->second;
            m_jrHolds.erase(h);
            hold.status.insert(Latin1("ErrorCode"), kUserCancelled);
            hold.status.insert(Latin1("ErrorDesc"), CompletionStatusText(kUserCancelled));
            hold.status.insert(Latin1("CurrentStatus"), kStateAbort);
            hold.status.insert(Latin1("CurrentStatusDesc"), CompletionStatusText(kUserCancelled));
            JrEmit(port, hold, kJrCompletionStatus);
        });
        return { { Latin1("ok"), true } };
    }

    void JrHolderGone(QLocalSocket* socket)
    {
        for (auto it = m_jrHolds.begin(); it != m_jrHolds.end();) {
            if (it->second.socket != socket && it->second.socket) {
                ++it;
                continue;
            }
            if (m_jrCallDevice >= 0 && DeviceOfPort(it->first) == m_jrCallDevice) {
                // Nobody takes the fax any more: the call is ended, and its end releases the port.
                it->second.socket = nullptr;
                m_cancel = true;
                ++it;
            } else {
                it = m_jrHolds.erase(it);
            }
        }
    }

    JrHold* JrCall()
    {
        if (m_jrCallDevice < 0 || m_jrCallDevice >= static_cast<int>(m_config.modems.size()))
            return nullptr;
        auto held = m_jrHolds.find(m_config.modems[static_cast<size_t>(m_jrCallDevice)].port);
        return held == m_jrHolds.end() ? nullptr : &held->second;
    }

    void JrCallStarts(int device, JrHold& hold)
    {
        m_jrCallDevice = device;
        const int port = m_config.modems[static_cast<size_t>(device)].port;
        hold.status = JrIdleStatus();
        JrEmit(port, hold, kJrRing, { { Latin1("number"), 1 } });
        hold.status.insert(Latin1("StartTime"), QDateTime::currentSecsSinceEpoch());
        hold.status.insert(Latin1("CurrentStatus"), kStateAnswering);
        hold.status.insert(Latin1("CurrentStatusDesc"), StateText(kStateAnswering));
        JrEmit(port, hold, kJrStartTime);
        JrEmit(port, hold, kJrStatus);
    }

    // What the line negotiated, for the devices' readers (the fax monitor): the speed on both
    // sides; the answering modem, which has no fax of the queue, gets a record of its own for
    // the fax on the line (who sends it, at which resolution).
    void LineDetails(int index, bool answerer, const CallDetails& details)
    {
        if (index < 0 || index >= static_cast<int>(m_devices.size()))
            return;
        DeviceState& d = m_devices[static_cast<size_t>(index)];
        d.speed = details.bitRate;
        if (!answerer)
            return;
        d.fax.insert(Latin1("RemoteID"), details.remoteIdent);
        d.fax.insert(Latin1("Resolution"), details.yResolution > 5000 ? 1 : 0);
        d.fax.insert(Latin1("Number"), m_config.modems[static_cast<size_t>(index)].number);
    }

    void JrDetails(const CallDetails& details)
    {
        if (JrHold* hold = JrCall()) {
            hold->status.insert(Latin1("ConnectSpeed"), details.bitRate);
            hold->status.insert(Latin1("NegotiatedResolution"), details.yResolution > 5000 ? 1 : 0);
            hold->status.insert(Latin1("RemoteID"), details.remoteIdent);
        }
    }

    void JrProgress(int state, int pages)
    {
        JrHold* hold = JrCall();
        if (!hold || state == kStatePortShut)
            return;
        const int port = m_config.modems[static_cast<size_t>(m_jrCallDevice)].port;
        hold->status.insert(Latin1("CurrentStatus"), state);
        hold->status.insert(Latin1("CurrentStatusDesc"), StateText(state));
        hold->status.insert(Latin1("PagesCompleted"), pages);
        hold->status.insert(Latin1("Pages"), pages);
        if (state == kStateRxNegotiate)
            JrEmit(port, *hold, kJrNegotiatedParms);
        else if (state == kStateRxPageEnd)
            JrEmit(port, *hold, kJrPages);
        else
            JrEmit(port, *hold, kJrStatus);
    }

    void JrCallEnded(const CallResult& result, const QString& rxFile)
    {
        JrHold* found = JrCall();
        const int port = m_config.modems[static_cast<size_t>(m_jrCallDevice)].port;
        m_jrCallDevice = -1;
        if (!found)
            return;
        JrHold hold = *found;
        m_jrHolds.erase(port);
        const bool received = result.pagesReceived > 0 && QFileInfo::exists(rxFile);
        QJsonObject& st = hold.status;
        st.insert(Latin1("EndTime"), QDateTime::currentSecsSinceEpoch());
        st.insert(Latin1("Pages"), result.pagesReceived);
        st.insert(Latin1("PagesCompleted"), result.pagesReceived);
        st.insert(Latin1("ConnectSpeed"), result.bitRate);
        st.insert(Latin1("NegotiatedResolution"), result.yResolution > 5000 ? 1 : 0);
        st.insert(Latin1("RemoteID"), result.remoteIdSeenByAnswerer);
        st.insert(Latin1("ErrorCode"), result.rxCompletion);
        st.insert(Latin1("ErrorDesc"),
            result.rxCompletion == kCompleted ? QString()
                                              : CompletionStatusText(result.rxCompletion));
        const int state = result.rxCompletion == kCompleted ? kStateComplete : kStateError;
        st.insert(Latin1("CurrentStatus"), state);
        st.insert(Latin1("CurrentStatusDesc"), StateText(state));
        st.insert(Latin1("ReceiveFileName"), received ? rxFile : QString());
        LogInfo(Latin1("Call"),
            Latin1("manual reception on port %1 ended with %2 (%3), %4 page(s)%5")
                .arg(port)
                .arg(result.rxCompletion)
                .arg(CompletionStatusText(result.rxCompletion))
                .arg(result.pagesReceived)
                .arg(received ? Latin1(", ") + Quoted(rxFile) : QString()));
        if (!hold.socket) {
            if (received)
                LogWarning(Latin1("Call"),
                    Latin1("the control that held port %1 is gone; %2 stays")
                        .arg(port)
                        .arg(Quoted(rxFile)));
            return;
        }
        JrEmit(port, hold, kJrEndTime);
        if (received)
            JrEmit(port, hold, kJrReceiveFileName);
        JrEmit(port, hold, kJrCompletionStatus);
    }

    std::map<int, JrHold> m_jrHolds; // by port
    int m_jrCallDevice = -1; ///< the device of the call a junior control answers

    QJsonObject ReceivedRecord(int to, const CallResult& result, const QString& rxFile)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const VirtualModem& m = m_config.modems[static_cast<size_t>(to)];
        return QJsonObject { { Latin1("Files"), rxFile }, { Latin1("Pages"), result.pagesReceived },
            { Latin1("PagesSent"), result.pagesReceived }, { Latin1("Port"), m.port },
            { Latin1("RemoteID"), result.remoteIdSeenByAnswerer },
            { Latin1("SentDate"), now.toString(Latin1("MM-dd-yyyy")) },
            { Latin1("SentTime"), now.toString(Latin1("hh:mm:ss")) },
            { Latin1("Date"), now.toString(Latin1("MM-dd-yyyy")) },
            { Latin1("Time"), now.toString(Latin1("hh:mm")) }, { Latin1("Speed"), result.bitRate },
            { Latin1("StatusIDX"), result.rxCompletion },
            { Latin1("Status"), CompletionStatusText(result.rxCompletion) },
            { Latin1("Resolution"), result.yResolution > 5000 ? 1 : 0 },
            { Latin1("Log"), kLogReceived }, { Latin1("Queue"), kQueueReceived },
            { Latin1("Duration"), QString::number(qRound(result.audioSeconds)) },
            { Latin1("Number"), m.number }, { Latin1("Priority"), 0 },
            { Latin1("RetryCount"), 0 } };
    }

    void AnnounceReceived(
        const QString& what, int to, qint64 rxId, const CallResult& result, const QString& rxFile)
    {
        LogInfo(Latin1("Call"),
            Latin1("%1 received on port %2 as fax %3: %4 page(s), %5")
                .arg(what)
                .arg(m_config.modems[static_cast<size_t>(to)].port)
                .arg(rxId)
                .arg(result.pagesReceived)
                .arg(Quoted(rxFile)));
        Emit({ { Latin1("event"), Latin1("Received") }, { Latin1("text"), rxFile },
            { Latin1("code"), result.rxCompletion } });
        Emit({ { Latin1("event"), Latin1("LogAdd") }, { Latin1("log"), kAddReceived },
            { Latin1("id"), rxId } });
    }

    // Rings another program's station for the fax; the completion code that ends the call
    // at once, or -1 when the station answered and the call can run.
    int RingStation(const LineStation& station, const QJsonObject& fax)
    {
        auto client = std::make_shared<EngineClient>(station.socketName, station.program);
        const auto answer = client->Request(RingRequest(fax.value(Latin1("Number")).toString(),
                                                fax.value(Latin1("TSID")).toString()),
            15000);
        if (!answer)
            return kNoAnswer;
        if (!answer->value(Latin1("ok")).toBool())
            return answer->value(Latin1("error")).toString() == Latin1("busy") ? kLineBusy
                                                                               : kNoAnswer;
        m_stationCall.client = client;
        m_stationCall.call = answer->value(Latin1("call")).toInteger();
        m_stationCall.rxFile = answer->value(Latin1("rxFile")).toString();
        m_stationCall.csi = answer->value(Latin1("csi")).toString().left(20);
        return -1;
    }

    // Another program calls one of the engine's modems: the modem answers when it receives and
    // the engine is not on the line; the caller runs the call into rxFile.
    QJsonObject Ring(QLocalSocket* socket, const QJsonObject& r)
    {
        if (m_callFaxId != 0 || m_incoming.active)
            return Fail(Latin1("busy"));
        ReloadModems();
        int to = -1;
        for (size_t i = 0; i < m_config.modems.size(); ++i)
            if (DialStringReaches(r.value(Latin1("number")).toString(), m_config.modems[i].number))
                to = static_cast<int>(i);
        if (to < 0 || !m_config.modems[static_cast<size_t>(to)].receive)
            return Fail(Latin1("no answer"));
        const QString stamp = QDateTime::currentDateTime().toString(Latin1("yyyyMMddhhmmsszzz"));
        m_incoming = {};
        m_incoming.active = true;
        m_incoming.call = ++m_lastIncoming;
        m_incoming.to = to;
        m_incoming.socket = socket;
        m_incoming.rxFile
            = ReceivePath() + Latin1("/RX%1_in%2.tif").arg(stamp).arg(m_incoming.call);
        DeviceState& in = m_devices[static_cast<size_t>(to)];
        in = DeviceState {};
        in.receiving = true;
        SetDevice(to, kStateInitRx, 0);
        return { { Latin1("ok"), true }, { Latin1("call"), m_incoming.call },
            { Latin1("rxFile"), QString(m_incoming.rxFile + Latin1(".part")) },
            { Latin1("csi"),
                m_store.Option(
                    Latin1("ReceiveID"), m_config.modems[static_cast<size_t>(to)].number) } };
    }

    QJsonObject RingEnded(const QJsonObject& r)
    {
        if (!m_incoming.active || r.value(Latin1("call")).toInteger() != m_incoming.call)
            return Fail(Latin1("no such call"));
        const CallResult result = CallResultOf(r);
        const int to = m_incoming.to;
        const QString part = m_incoming.rxFile + Latin1(".part");
        qint64 rxId = 0;
        // Only pages the protocol delivered whole make a received fax.
        if (result.pagesReceived > 0 && CountPages(part) > 0
            && QFile::rename(part, m_incoming.rxFile))
            rxId = m_store.Insert(ReceivedRecord(to, result, m_incoming.rxFile));
        QFile::remove(part);
        if (rxId)
            AnnounceReceived(Latin1("a call"), to, rxId, result, m_incoming.rxFile);
        else if (result.pagesReceived > 0)
            LogError(Latin1("Call"), Latin1("a received fax cannot be stored"));
        m_incoming = {};
        SetDevice(to, kStatePortShut, result.pagesReceived);
        QTimer::singleShot(0, this, [this] { Pump(); });
        return { { Latin1("ok"), true }, { Latin1("id"), rxId } };
    }

    void DropIncoming()
    {
        QFile::remove(m_incoming.rxFile + Latin1(".part"));
        const int to = m_incoming.to;
        m_incoming = {};
        SetDevice(to, kStatePortShut, 0);
        LogWarning(Latin1("Call"), Latin1("the caller hung up before the call ended"));
        QTimer::singleShot(0, this, [this] { Pump(); });
    }

    Store m_store;
    QLocalServer m_server;
    // Listens again where the root's programs meet when its socket is removed under it.
    platform::RootServerSocket m_socket { m_server, QString::fromLatin1(kServerSocketName),
        QStringLiteral("EngineServer::Listen") };
    QSet<QLocalSocket*> m_clients; // connected, whether they asked anything yet or not
    QHash<size_t, size_t> m_lastPolls; // a polling request's last answer; both as fingerprints
    QTimer m_idleEnd;
    std::function<void()> m_onIdleEnd;
    QTimer m_nextDue;
    ModemsConfig m_config;
    std::vector<DeviceState> m_devices;
    QList<QPointer<QLocalSocket>> m_subscribers;
    struct AppRegistration {
        QString name;
        platform::Hwnd window = 0;
        bool subscribed = false;
        QPointer<QLocalSocket> socket;
    };
    std::map<std::uint32_t, AppRegistration> m_apps;
    std::uint32_t m_lastApp = 0;
    QString m_receivePathDefault;
    std::thread m_call;
    std::atomic<bool> m_cancel { false };
    qint64 m_callFaxId = 0;
    bool m_quit = false;
    // The engine's call to another program's station, while it runs.
    struct StationCall {
        std::shared_ptr<EngineClient> client;
        qint64 call = 0;
        QString rxFile;
        QString csi;
    } m_stationCall;
    // Another program's call to one of the engine's modems, while it runs.
    struct IncomingCall {
        bool active = false;
        qint64 call = 0;
        int to = -1;
        QString rxFile;
        QPointer<QLocalSocket> socket;
    } m_incoming;
    qint64 m_lastIncoming = 0;
};

// The end of the session (SIGTERM, SIGHUP) ends the server as a shutdown request does: the
// call on the line is stopped, and the log says why the server went.
void EndOnSignals(QCoreApplication& app)
{
    const auto heard = platform::process::HandleSessionEnd(
        &app, [](const platform::process::SessionEndSignal& signal) {
            LogInfo(Latin1("Stop"), Latin1("asked to end by %1").arg(signal.name));
            QCoreApplication::exit(0);
        });
    if (!heard)
        LogWarning(Latin1("Start"),
            Latin1("the end of the session cannot be heard: %1").arg(heard.error()));
}

} // namespace

int RunEngineServer(int argc, char** argv)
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
        LogError(Latin1("Start"), Latin1("cannot create the server mutex (%1)").arg(error));
        err << "Telvox4: cannot create the server mutex (" << error << ")\n";
        return 1;
    }
    if (error == 183) {
        // Two clients may start a server at once; the second giving way is no fault.
        LogInfo(Latin1("Start"), Latin1("a server already runs for this world root"));
        err << "Telvox4: an engine server already runs for this world root\n";
        return 2;
    }
    Server server;
    server.SetOnIdleEnd([&mutex] { mutex.reset(); });
    QString failure;
    if (!server.Start(&failure)) {
        LogError(Latin1("Start"), failure);
        err << "Telvox4: " << failure << "\n";
        return 1;
    }
    EndOnSignals(app);
    LogInfo(Latin1("Start"),
        Latin1("engine server %1 started for %2")
            .arg(::getpid())
            .arg(Quoted(platform::WorldRoot())));
    const int result = app.exec();
    LogInfo(Latin1("Stop"), Latin1("engine server %1 ends").arg(::getpid()));
    return result;
}

} // namespace telvox
