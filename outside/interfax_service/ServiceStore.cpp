#include "outside/interfax_service/ServiceStore.h"

#include "outside/interfax_service/InterfaxService.h"
#include "platform/core/SqliteStatement.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>

namespace interfax_service {

QString DataFolder()
{
    const QString folder
        = platform::RootFolderPath(platform::RootFolder::Outside) + QStringLiteral("/interfax");
    QDir().mkpath(folder);
    return folder;
}

ServiceStore::ServiceStore()
{
    const QByteArray path = QFile::encodeName(DataFolder() + QStringLiteral("/service.db"));
    if (sqlite3_open_v2(path.constData(), &m_db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, 10000);
    const bool ok = Exec("PRAGMA journal_mode=WAL")
        && Exec("CREATE TABLE IF NOT EXISTS accounts (username TEXT PRIMARY KEY COLLATE NOCASE,"
                " password TEXT NOT NULL)")
        && Exec("CREATE TABLE IF NOT EXISTS inbound (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " username TEXT NOT NULL COLLATE NOCASE, phone TEXT, csid TEXT, caller TEXT,"
                " pages INTEGER, received INTEGER, unread INTEGER, image BLOB)")
        && Exec("CREATE TABLE IF NOT EXISTS outbound (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " parent INTEGER, username TEXT NOT NULL COLLATE NOCASE, submitted INTEGER,"
                " postpone TEXT, destination TEXT, contact TEXT, subject TEXT, csid TEXT,"
                " jobid TEXT, reply TEXT, pagesize TEXT, orientation TEXT, resolution TEXT,"
                " rendering TEXT, header TEXT, retries INTEGER, pages INTEGER, image BLOB)")
        && Exec("CREATE TABLE IF NOT EXISTS misbehave (op TEXT, mode TEXT, remaining INTEGER)")
        && Exec("CREATE TABLE IF NOT EXISTS journal (seq INTEGER PRIMARY KEY, line TEXT)");
    if (!ok) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
}

ServiceStore::~ServiceStore()
{
    sqlite3_close(m_db);
}

bool ServiceStore::Exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_error = QString::fromUtf8(message);
    sqlite3_free(message);
    return false;
}

std::expected<void, QString> AddAccount(const QString& username, const QString& password)
{
    ServiceStore store;
    if (!store.Db())
        return std::unexpected(store.Error());
    platform::SqliteStatement s(store.Db(),
        "INSERT INTO accounts (username, password) VALUES (?, ?)"
        " ON CONFLICT(username) DO UPDATE SET password = excluded.password");
    s.Bind(1, username).Bind(2, password).Step();
    if (!s.Ok())
        return std::unexpected(QString::fromUtf8(sqlite3_errmsg(store.Db())));
    return {};
}

std::expected<std::int32_t, QString> DropInbound(const InboundFax& fax)
{
    ServiceStore store;
    if (!store.Db())
        return std::unexpected(store.Error());
    {
        platform::SqliteStatement s(store.Db(), "SELECT 1 FROM accounts WHERE username = ?");
        if (!s.Bind(1, fax.username).Step())
            return std::unexpected(QStringLiteral("no account \"%1\"").arg(fax.username));
    }
    platform::SqliteStatement s(store.Db(),
        "INSERT INTO inbound (username, phone, csid, caller, pages, received, unread, image)"
        " VALUES (?, ?, ?, ?, ?, strftime('%s','now'), 1, ?)");
    s.Bind(1, fax.username)
        .Bind(2, fax.phoneNumber)
        .Bind(3, fax.remoteCsid)
        .Bind(4, fax.callerId)
        .Bind(5, qint64(fax.pages))
        .Bind(6, fax.image)
        .Step();
    if (!s.Ok())
        return std::unexpected(QString::fromUtf8(sqlite3_errmsg(store.Db())));
    return std::int32_t(sqlite3_last_insert_rowid(store.Db()));
}

std::expected<void, QString> Misbehave(const QString& operation, const QString& mode, int count)
{
    static const QStringList kModes { QStringLiteral("garbage"), QStringLiteral("fault"),
        QStringLiteral("http500"), QStringLiteral("close"), QStringLiteral("slow"),
        QStringLiteral("stale"), QStringLiteral("large"), QStringLiteral("entities") };
    if (!kModes.contains(mode) || count <= 0)
        return std::unexpected(QStringLiteral("unknown misbehaviour \"%1\"").arg(mode));
    ServiceStore store;
    if (!store.Db())
        return std::unexpected(store.Error());
    platform::SqliteStatement s(
        store.Db(), "INSERT INTO misbehave (op, mode, remaining) VALUES (?, ?, ?)");
    s.Bind(1, operation).Bind(2, mode).Bind(3, qint64(count)).Step();
    if (!s.Ok())
        return std::unexpected(QString::fromUtf8(sqlite3_errmsg(store.Db())));
    return {};
}

QStringList Journal()
{
    QStringList lines;
    ServiceStore store;
    if (!store.Db())
        return lines;
    platform::SqliteStatement s(store.Db(), "SELECT line FROM journal ORDER BY seq");
    while (s.Step())
        lines << s.Text(0);
    return lines;
}

} // namespace interfax_service
