#include "outside/outlook/MailStore.h"

#include "outside/outlook/MimeMessage.h"
#include "outside/outlook/SmtpClient.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/FileLock.h"
#include "platform/core/SqliteLockWait.h"
#include "platform/core/SqliteStatement.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outlook {

using platform::SqliteStatement;

void LogLine(const QString& source, const QString& text)
{
    platform::log::Write(platform::log::Kind::Warning, 0, source, text);
}

QString PropertyKey(std::uint32_t tag)
{
    return QStringLiteral("0x%1")
        .arg(tag >> 16, 4, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

Variant MessageData::Prop(std::uint32_t tag) const
{
    const auto it = props.find(PropertyKey(tag));
    return it == props.end() ? Variant() : it->second;
}

void MessageData::SetProp(std::uint32_t tag, const Variant& value)
{
    props[PropertyKey(tag)] = value;
}

int SendRetryDelaySecs(int attempts)
{
    static constexpr int kDelays[] = { 2 * 60, 5 * 60, 15 * 60, 30 * 60, 3600, 2 * 3600, 4 * 3600 };
    return kDelays[std::clamp(attempts - 1, 0, int(std::size(kDelays)) - 1)];
}

namespace {

bool IsSet(const std::map<QString, Variant>& props, const QString& key)
{
    const auto it = props.find(key);
    return it != props.end() && it->second.ToBool().value_or(false);
}

// When a waiting message goes by itself: never for one refused for good; else at its planned
// time, or now when it has none, or one no retry rule of this clock planned (further off than
// the longest wait: a clock set back), so no wait is longer than that.
std::optional<QDateTime> PlannedTry(const std::map<QString, Variant>& props, const QDateTime& now)
{
    if (IsSet(props, kSendRefusedKey))
        return std::nullopt;
    const auto retry = props.find(kSendRetryKey);
    const auto* at = retry == props.end() ? nullptr : std::get_if<QDateTime>(&retry->second.Raw());
    if (!at || !at->isValid()
        || *at > now.addSecs(SendRetryDelaySecs(std::numeric_limits<int>::max())))
        return now;
    return *at;
}

// Whether a send takes the waiting message now: one never tried at once (its planned time is only
// for a send of its own that never ran), one tried once its planned time has come.
bool IsDue(const std::map<QString, Variant>& props, const QDateTime& now)
{
    const std::optional<QDateTime> planned = PlannedTry(props, now);
    if (!planned)
        return false;
    const auto attempts = props.find(kSendAttemptsKey);
    const bool tried = props.contains(kSendErrorKey)
        || (attempts != props.end() && attempts->second.ToInt32().value_or(0) > 0);
    return !tried || *planned <= now;
}

constexpr int kBusyTimeoutMs = 15000;
constexpr int kKeptChanges = 5000;
// SQLite's own point for folding the log into the index, which a commit hook replaces.
constexpr int kAutoCheckpointPages = 1000;
const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,
    name TEXT NOT NULL, dir TEXT NOT NULL UNIQUE, kind INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS items(ord INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_id TEXT NOT NULL UNIQUE, folder INTEGER NOT NULL, file TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS items_folder ON items(folder);
CREATE TABLE IF NOT EXISTS props(entry_id TEXT NOT NULL, pkey TEXT NOT NULL,
    ptype INTEGER NOT NULL, value, PRIMARY KEY(entry_id, pkey));
CREATE INDEX IF NOT EXISTS props_value ON props(pkey, value);
CREATE TABLE IF NOT EXISTS named(n INTEGER PRIMARY KEY, pkey TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, folder INTEGER,
    entry_id TEXT, kind INTEGER);
)";

// Schema steps after the first layout, in order; an index's user_version counts those done.
// An index of an older build has the first layout and version 0.
const char* const kSchemaSteps[] = {
    // Folder-level settings: views, the current view, folder fields.
    "CREATE TABLE IF NOT EXISTS folder_props(folder INTEGER NOT NULL, pkey TEXT NOT NULL, "
    "value TEXT, PRIMARY KEY(folder, pkey));",
};

int UpgradeSchema(sqlite3* db)
{
    int version = 0;
    {
        SqliteStatement st(db, "PRAGMA user_version");
        if (st.Step())
            version = int(st.Int(0));
    }
    const int steps = int(std::size(kSchemaSteps));
    for (; version < steps; ++version) {
        const QByteArray sql = QByteArray("BEGIN IMMEDIATE; ") + kSchemaSteps[version]
            + " PRAGMA user_version = " + QByteArray::number(version + 1) + "; COMMIT;";
        if (const int rc = platform::SqliteExec(db, sql.constData()); rc != SQLITE_OK) {
            platform::SqliteExec(db, "ROLLBACK");
            return rc;
        }
    }
    return SQLITE_OK;
}

const std::pair<int, const char*> kDefaultFolders[] = {
    { kFolderInbox, "Inbox" },
    { kFolderOutbox, "Outbox" },
    { kFolderSentItems, "Sent Items" },
    { kFolderDrafts, "Drafts" },
    { kFolderDeletedItems, "Deleted Items" },
    { kFolderContacts, "Contacts" },
};

int Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A folder's directory name: its own name, with what a file system or a Maildir reader would
// take for something else written as %XX.
QString DirNameOf(const QString& name)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == u'%' || c == u'/' || c.unicode() < 0x20 || (i == 0 && c == u'.'))
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    if (out == u"cur" || out == u"new" || out == u"tmp")
        out.prepend(u'%');
    return out;
}

bool MakeMaildir(const QString& path)
{
    QDir dir;
    return dir.mkpath(path + u"/cur") && dir.mkpath(path + u"/new") && dir.mkpath(path + u"/tmp");
}

// Writes the file and syncs it; the system's reason when it cannot (the file is then gone).
std::expected<void, QString> WriteSynced(const QString& path, const QByteArray& bytes)
{
    const auto failed = [&](int error) -> std::expected<void, QString> {
        ::unlink(QFile::encodeName(path).constData());
        return std::unexpected(QString::fromLocal8Bit(std::strerror(error)));
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return failed(error);
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    ::close(fd);
    return {};
}

// Variants as index values: the property type beside a text or a number.
int TypeOf(const Variant& v)
{
    return std::visit(
        [](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>)
                return kPtBoolean;
            else if constexpr (std::is_same_v<T, std::int16_t>)
                return kPtInt16;
            else if constexpr (std::is_same_v<T, std::int32_t>)
                return kPtInt32;
            else if constexpr (std::is_same_v<T, double>)
                return kPtDouble;
            else if constexpr (std::is_same_v<T, QString>)
                return kPtString8;
            else if constexpr (std::is_same_v<T, QDateTime>)
                return kPtSysTime;
            else
                return 0;
        },
        v.Raw());
}

void BindValue(SqliteStatement& st, int index, const Variant& v)
{
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>)
                st.Bind(index, qint64(x ? 1 : 0));
            else if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>)
                st.Bind(index, qint64(x));
            else if constexpr (std::is_same_v<T, double>)
                st.Bind(index, QString::number(x, 'g', 17));
            else if constexpr (std::is_same_v<T, QString>)
                st.Bind(index, x);
            else if constexpr (std::is_same_v<T, QDateTime>)
                st.Bind(index, x.toUTC().toString(Qt::ISODateWithMs));
        },
        v.Raw());
}

std::optional<Variant> ReadValue(const SqliteStatement& st, int typeColumn, int valueColumn)
{
    switch (int(st.Int(typeColumn))) {
    case kPtBoolean:
        return Variant(st.Int(valueColumn) != 0);
    case kPtInt16:
        return Variant(std::int16_t(st.Int(valueColumn)));
    case kPtInt32:
        return Variant(std::int32_t(st.Int(valueColumn)));
    case kPtDouble:
        return Variant(st.Text(valueColumn).toDouble());
    case kPtString8:
        return Variant(st.Text(valueColumn));
    case kPtSysTime: {
        QDateTime t = QDateTime::fromString(st.Text(valueColumn), Qt::ISODateWithMs);
        if (!t.isValid())
            return std::nullopt;
        return Variant(t.toUTC());
    }
    }
    return std::nullopt;
}

// Runs after each commit that wrote to the index, once other processes can read it. The log's
// last write comes before that, so a watcher woken by it alone may look too early and miss the
// change; touching the index now wakes it again.
int TouchIndexAfterCommit(void*, sqlite3* db, const char* name, int pages)
{
    if (pages >= kAutoCheckpointPages)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (const char* file = sqlite3_db_filename(db, name); file && *file)
        ::utimensat(AT_FDCWD, file, nullptr, 0);
    return SQLITE_OK;
}

// One write transaction; rolled back unless committed. BEGIN IMMEDIATE takes the write lock at
// once, so what is read inside stays true until the commit.
class Transaction {
public:
    explicit Transaction(sqlite3* db)
        : m_db(db)
        , m_ok(Exec(db, "BEGIN IMMEDIATE") == SQLITE_OK)
    {
    }
    ~Transaction()
    {
        if (m_ok && !m_done)
            Exec(m_db, "ROLLBACK");
    }
    bool Ok() const { return m_ok; }
    bool Commit()
    {
        m_done = Exec(m_db, "COMMIT") == SQLITE_OK;
        return m_done;
    }

private:
    sqlite3* m_db;
    bool m_ok;
    bool m_done = false;
};

StoreError DbError(sqlite3* db, const QString& what)
{
    // Another program holding the index is named, where it can be found, and not waited for in
    // vain (platform::SqliteLockWait).
    const QString held = platform::SqliteLockWait::TakeFailure(db);
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_BUSY && !held.isEmpty())
        return StoreError { what + u": " + held };
    return StoreError { what + u": " + QString::fromUtf8(sqlite3_errmsg(db)) };
}

// A folder's directory as the index names it: below the store, never out of it, whatever a
// damaged index holds.
bool IsStoreRelative(const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(QChar(0)))
        return false;
    for (const QStringView part : QStringView(relative).split(u'/'))
        if (part == u"..")
            return false;
    return true;
}

// A message's file name as the index names it: one name inside its folder, no pattern.
bool IsPlainFileName(const QString& base)
{
    static const QString kRefused = QStringLiteral("/*?[\\");
    if (base.isEmpty() || base == u"." || base == u".." || base.contains(QChar(0)))
        return false;
    for (const QChar c : kRefused)
        if (base.contains(c))
            return false;
    return true;
}

QString NewEntryId()
{
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

// A part copy named "<base>.qvil.<pid>" whose writing process has ended.
bool WriterIsGone(const QString& partName)
{
    const qsizetype at = partName.lastIndexOf(u".qvil.");
    if (at < 0)
        return false;
    bool ok = false;
    const qint64 pid = partName.mid(at + 6).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// An entry id as the store makes them, which names a message's acceptance record.
bool IsEntryId(const QString& name)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{1,64}$"));
    return hex.match(name).hasMatch();
}

bool SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString MessageSubject(const MessageData& message)
{
    return message.Prop(tags::kSubject).ToText().value_or(QString());
}

using Refusals = std::vector<std::pair<QString, SmtpFailure>>;

// The parts of a recipient line whose address is one of addresses, in the line's order: a
// message kept for some of its recipients keeps them as they were written.
QString RecipientLineOf(const QString& line, const QStringList& addresses)
{
    QStringList kept;
    for (const QString& part : line.split(QRegularExpression(QStringLiteral("[;,]")))) {
        const QStringList address = RecipientAddresses(part);
        if (address.size() == 1 && addresses.contains(address.front(), Qt::CaseInsensitive))
            kept << part.trimmed();
    }
    return kept.join(QStringLiteral("; "));
}

QStringList AddressesOf(const Refusals& refusals)
{
    QStringList out;
    for (const auto& refusal : refusals)
        out << refusal.first;
    return out;
}

// What a message keeps of the refusals of its recipients: the server's words, once when they
// are the same for all of them, else each after the address it answered.
SmtpFailure RefusalOf(const Refusals& refusals)
{
    QStringList words;
    for (const auto& refusal : refusals) {
        if (!words.contains(refusal.second.reason))
            words << refusal.second.reason;
    }
    SmtpFailure failure { words.value(0),
        refusals.empty() ? 0 : refusals.front().second.replyCode };
    if (words.size() > 1) {
        QStringList each;
        for (const auto& [address, refusal] : refusals)
            each << address + u": " + refusal.reason;
        failure.reason = each.join(QStringLiteral("; "));
    }
    return failure;
}

} // namespace

struct MailStore::Impl {
    QString dir;
    sqlite3* db = nullptr;
    platform::SqliteLockWait lockWait { QStringLiteral("the mail store's index"),
        std::chrono::milliseconds(kBusyTimeoutMs) };

    // The records that the server took a message: a file each beside the index, written without
    // any lock of the index, so a sender killed while another program holds the index has still
    // left it, and the next sender files the message instead of sending it again.
    QString AcceptedDir() const { return dir + QStringLiteral("/accepted"); }

    // One sender at a time holds it for its turn.
    QString SendLockPath() const { return dir + QStringLiteral("/send.lock"); }

    // Records that the server took the message: before anything that may wait for the index.
    // A record names the recipients it took it for when it did not take it for all of them; an
    // empty one (as older senders wrote them too) stands for every recipient.
    bool RecordAccepted(const QString& entryId, const QStringList& only) const
    {
        if (!IsEntryId(entryId) || !QDir().mkpath(AcceptedDir()))
            return false;
        const QByteArray lines
            = only.isEmpty() ? QByteArray() : (only.join(u'\n') + u'\n').toUtf8();
        return WriteSynced(AcceptedDir() + u'/' + entryId, lines).has_value()
            && SyncFolder(AcceptedDir());
    }

    // The recipients a record names; empty for every recipient.
    QStringList AcceptedFor(const QString& entryId) const
    {
        if (!IsEntryId(entryId))
            return {};
        QFile file(AcceptedDir() + u'/' + entryId);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.read(64 * 1024)).split(u'\n', Qt::SkipEmptyParts);
    }

    void ForgetAccepted(const QString& entryId) const
    {
        if (IsEntryId(entryId))
            QFile::remove(AcceptedDir() + u'/' + entryId);
    }

    QSet<QString> AcceptedIds() const
    {
        QSet<QString> out;
        for (const QString& name : QDir(AcceptedDir()).entryList(QDir::Files)) {
            if (IsEntryId(name))
                out.insert(name);
        }
        return out;
    }

    ~Impl()
    {
        if (db)
            sqlite3_close_v2(db);
    }

    QString FolderDir(std::int64_t id) const
    {
        SqliteStatement st(db, "SELECT dir FROM folders WHERE id = ?");
        st.Bind(1, qint64(id));
        if (!st.Step() || !IsStoreRelative(st.Text(0)))
            return {};
        return dir + u'/' + st.Text(0);
    }

    std::optional<FolderInfo> ReadFolder(std::int64_t id) const
    {
        SqliteStatement st(db, "SELECT id, parent, name, kind FROM folders WHERE id = ?");
        st.Bind(1, qint64(id));
        if (!st.Step())
            return std::nullopt;
        return FolderInfo { st.Int(0), st.Int(1), st.Text(2), int(st.Int(3)) };
    }

    // The message file of a base name in a folder directory, wherever a mail client put it
    // (new/ or cur/, with any flags).
    static QString FindFile(const QString& folderDir, const QString& base)
    {
        if (folderDir.isEmpty() || !IsPlainFileName(base))
            return {};
        for (const char* sub : { "/cur/", "/new/" }) {
            const QString d = folderDir + QLatin1String(sub);
            for (const QString& candidate :
                { QString(base + u":2,S"), QString(base + u":2,"), base }) {
                if (QFileInfo::exists(d + candidate))
                    return d + candidate;
            }
            const QStringList found
                = QDir(d).entryList({ base + u":*" }, QDir::Files | QDir::Hidden);
            if (!found.isEmpty())
                return d + found.first();
        }
        return {};
    }

    bool AddChange(std::int64_t folder, const QString& entryId, Change::Kind kind)
    {
        SqliteStatement st(db, "INSERT INTO changes(folder, entry_id, kind) VALUES(?, ?, ?)");
        st.Bind(1, qint64(folder)).Bind(2, entryId).Bind(3, qint64(kind));
        st.Step();
        return st.Ok();
    }

    std::expected<std::int64_t, StoreError> InsertFolder(
        std::int64_t parent, const QString& name, int kind)
    {
        QString relative = QStringLiteral("Mail");
        if (parent != 0) {
            SqliteStatement st(db, "SELECT dir FROM folders WHERE id = ?");
            st.Bind(1, qint64(parent));
            if (!st.Step() || !IsStoreRelative(st.Text(0)))
                return std::unexpected(StoreError { QStringLiteral("the parent folder is gone") });
            relative = st.Text(0) + u'/' + DirNameOf(name);
        }
        if (!MakeMaildir(dir + u'/' + relative))
            return std::unexpected(StoreError { u"cannot create the folder " + relative });
        SqliteStatement ins(db, "INSERT INTO folders(parent, name, dir, kind) VALUES(?, ?, ?, ?)");
        ins.Bind(1, qint64(parent)).Bind(2, name).Bind(3, relative).Bind(4, qint64(kind));
        ins.Step();
        if (!ins.Ok())
            return std::unexpected(DbError(db, QStringLiteral("cannot record the folder")));
        return std::int64_t(sqlite3_last_insert_rowid(db));
    }

    bool EnsureDefaults()
    {
        Transaction tx(db);
        if (!tx.Ok())
            return false;
        std::int64_t top = 0;
        {
            SqliteStatement st(db, "SELECT id FROM folders WHERE parent = 0");
            if (st.Step())
                top = st.Int(0);
        }
        if (top == 0) {
            auto made = InsertFolder(0, StoreName(), 0);
            if (!made)
                return false;
            top = *made;
        }
        for (const auto& [kind, name] : kDefaultFolders) {
            SqliteStatement st(db, "SELECT id FROM folders WHERE kind = ?");
            st.Bind(1, qint64(kind));
            if (st.Step())
                continue;
            if (!InsertFolder(top, QString::fromLatin1(name), kind))
                return false;
        }
        return tx.Commit();
    }

    // A writer killed between placing its file and committing its row leaves a file no row
    // names; one killed after the commit leaves the old file of a save or a move. Both are
    // cleared here, under the write lock, so no writer is between the two steps meanwhile.
    void ClearOrphans()
    {
        Transaction tx(db);
        if (!tx.Ok())
            return;
        QHash<std::int64_t, QSet<QString>> named;
        {
            SqliteStatement st(db, "SELECT folder, file FROM items");
            while (st.Step())
                named[st.Int(0)].insert(st.Text(1));
        }
        SqliteStatement folders(db, "SELECT id, dir FROM folders");
        const QDateTime staleTmp = QDateTime::currentDateTimeUtc().addSecs(-3600);
        while (folders.Step()) {
            if (!IsStoreRelative(folders.Text(1)))
                continue;
            const QString folderDir = dir + u'/' + folders.Text(1);
            const QSet<QString>& keep = named[folders.Int(0)];
            for (const char* sub : { "/cur", "/new" }) {
                QDir d(folderDir + QLatin1String(sub));
                for (const QString& name :
                    d.entryList({ QStringLiteral("*.qvil*") }, QDir::Files)) {
                    if (!keep.contains(name.section(u':', 0, 0)))
                        d.remove(name);
                }
            }
            QDir tmp(folderDir + u"/tmp");
            for (const QFileInfo& f :
                tmp.entryInfoList({ QStringLiteral("*.qvil*") }, QDir::Files)) {
                if (f.lastModified() < staleTmp || WriterIsGone(f.fileName()))
                    tmp.remove(f.fileName());
            }
        }
        tx.Commit();
    }
};

MailStore::MailStore()
    : m_impl(std::make_unique<Impl>())
{
}

MailStore::~MailStore() = default;

QString MailStore::DefaultDir()
{
    return platform::RootFolderPath(platform::RootFolder::Outside) + QStringLiteral("/outlook");
}

QString MailStore::StoreName()
{
    return QStringLiteral("Personal Folders");
}

std::expected<std::shared_ptr<MailStore>, StoreError> MailStore::Open(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return std::unexpected(StoreError { u"cannot create the mail store folder " + dir });
    std::shared_ptr<MailStore> store(new MailStore());
    Impl& d = *store->m_impl;
    d.dir = QDir(dir).absolutePath();
    // Two processes opening a new store at once must not both lay out its tables. Past a
    // holder that is stopped the open goes on: only a new store needs the turn.
    const platform::FileLock setupLock(d.dir + QStringLiteral("/index.lock"),
        platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::WhileHolderRuns);
    const QByteArray path = QFile::encodeName(d.dir + QStringLiteral("/index.db"));
    int rc = sqlite3_open_v2(path.constData(), &d.db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        d.lockWait.Attach(d.db, QFile::decodeName(path));
        rc = Exec(d.db, "PRAGMA journal_mode=WAL");
    }
    if (rc == SQLITE_OK)
        rc = Exec(d.db, "PRAGMA synchronous=FULL");
    if (rc == SQLITE_OK)
        sqlite3_wal_hook(d.db, TouchIndexAfterCommit, nullptr);
    if (rc == SQLITE_OK)
        rc = Exec(d.db, kSchema);
    if (rc == SQLITE_OK)
        rc = UpgradeSchema(d.db);
    if (rc != SQLITE_OK)
        return std::unexpected(DbError(d.db, QStringLiteral("cannot open the mail store index")));
    if (!d.EnsureDefaults())
        return std::unexpected(DbError(d.db, QStringLiteral("cannot make the default folders")));
    d.ClearOrphans();
    return store;
}

std::expected<std::shared_ptr<MailStore>, StoreError> MailStore::OpenShared(const QString& dir)
{
    // Weak: the store closes with its last holder, and the next one opens it anew.
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<MailStore>> open;
    const QString key = QDir(dir).absolutePath();
    const std::lock_guard lock(mutex);
    std::weak_ptr<MailStore>& shared = open[key];
    if (std::shared_ptr<MailStore> store = shared.lock())
        return store;
    auto opened = Open(dir);
    if (opened)
        shared = *opened;
    return opened;
}

QString MailStore::Dir() const
{
    return m_impl->dir;
}

FolderInfo MailStore::TopFolder() const
{
    SqliteStatement st(m_impl->db, "SELECT id, parent, name, kind FROM folders WHERE parent = 0");
    if (!st.Step())
        return {};
    return FolderInfo { st.Int(0), 0, st.Text(2), int(st.Int(3)) };
}

std::expected<FolderInfo, StoreError> MailStore::DefaultFolder(int kind) const
{
    SqliteStatement st(m_impl->db, "SELECT id FROM folders WHERE kind = ?");
    st.Bind(1, qint64(kind));
    if (kind == 0 || !st.Step())
        return std::unexpected(
            StoreError { QStringLiteral("no default folder of kind %1").arg(kind) });
    return Folder(st.Int(0));
}

std::expected<FolderInfo, StoreError> MailStore::Folder(std::int64_t id) const
{
    if (auto f = m_impl->ReadFolder(id))
        return *f;
    return std::unexpected(StoreError { QStringLiteral("the folder no longer exists") });
}

std::vector<FolderInfo> MailStore::SubFolders(std::int64_t parent) const
{
    std::vector<FolderInfo> out;
    SqliteStatement st(m_impl->db, "SELECT id, parent, name, kind FROM folders WHERE parent = ?");
    st.Bind(1, qint64(parent));
    while (st.Step())
        out.push_back(FolderInfo { st.Int(0), st.Int(1), st.Text(2), int(st.Int(3)) });
    std::sort(out.begin(), out.end(), [](const FolderInfo& a, const FolderInfo& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

std::optional<FolderInfo> MailStore::SubFolder(std::int64_t parent, const QString& name) const
{
    for (const FolderInfo& f : SubFolders(parent)) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return f;
    }
    return std::nullopt;
}

std::expected<FolderInfo, StoreError> MailStore::AddFolder(std::int64_t parent, const QString& name)
{
    if (name.trimmed().isEmpty() || name.contains(u'\\') || name.contains(u'/'))
        return std::unexpected(StoreError { u"invalid folder name \"" + name + u"\"" });
    Transaction tx(m_impl->db);
    if (!tx.Ok())
        return std::unexpected(DbError(m_impl->db, QStringLiteral("the store is busy")));
    if (SubFolder(parent, name))
        return std::unexpected(StoreError { u"the folder \"" + name + u"\" exists" });
    auto id = m_impl->InsertFolder(parent, name, 0);
    if (!id)
        return std::unexpected(id.error());
    if (!tx.Commit())
        return std::unexpected(DbError(m_impl->db, QStringLiteral("cannot record the folder")));
    return Folder(*id);
}

QString MailStore::FolderPath(std::int64_t id) const
{
    SqliteStatement st(m_impl->db, "SELECT dir FROM folders WHERE id = ?");
    st.Bind(1, qint64(id));
    return st.Step() ? st.Text(0) : QString();
}

std::expected<void, StoreError> MailStore::Save(MessageData& message)
{
    Impl& d = *m_impl;
    const bool isNew = message.entryId.isEmpty();
    const QString entryId = isNew ? NewEntryId() : message.entryId;
    std::int64_t folder = message.folderId;
    QString oldBase;
    {
        SqliteStatement st(d.db, "SELECT folder, file FROM items WHERE entry_id = ?");
        st.Bind(1, entryId);
        if (st.Step()) {
            folder = st.Int(0);
            oldBase = st.Text(1);
        }
    }
    QString folderDir = d.FolderDir(folder);
    if (folderDir.isEmpty())
        return std::unexpected(StoreError { QStringLiteral("the folder no longer exists") });

    MessageData toWrite = message;
    toWrite.entryId = entryId;
    const QByteArray bytes = BuildMime(toWrite, ReadAccount().address);
    const QString base = QStringLiteral("%1.%2_%3.qvil")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(entryId)
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    // The writer's process id ends the part copy's name: a copy whose writer is gone is
    // cleared at the next open, wherever the writer was killed.
    const QString tmpPath = folderDir + u"/tmp/" + base + u'.' + QString::number(::getpid());
    if (auto written = WriteSynced(tmpPath, bytes); !written)
        return std::unexpected(StoreError {
            u"cannot write a message file in " + folderDir + u"/tmp: " + written.error() });

    Transaction tx(d.db);
    auto fail = [&](const QString& what) -> std::expected<void, StoreError> {
        QFile::remove(tmpPath);
        return std::unexpected(DbError(d.db, what));
    };
    if (!tx.Ok())
        return fail(QStringLiteral("the store is busy"));
    // Another session may have moved or removed the item since the look above.
    if (!isNew) {
        SqliteStatement st(d.db, "SELECT folder, file FROM items WHERE entry_id = ?");
        st.Bind(1, entryId);
        if (st.Step()) {
            if (st.Int(0) != folder) {
                folder = st.Int(0);
                folderDir = d.FolderDir(folder);
            }
            oldBase = st.Text(1);
        }
    }
    const bool read = !message.props.contains(kUnreadKey)
        || !message.props.at(kUnreadKey).ToBool().value_or(false);
    const QString finalPath = folderDir + u"/cur/" + base + (read ? u":2,S" : u":2,");
    {
        SqliteStatement up(d.db,
            "INSERT INTO items(entry_id, folder, file) VALUES(?1, ?2, ?3) "
            "ON CONFLICT(entry_id) DO UPDATE SET folder = ?2, file = ?3");
        up.Bind(1, entryId).Bind(2, qint64(folder)).Bind(3, base);
        up.Step();
        if (!up.Ok())
            return fail(QStringLiteral("cannot record the message"));
        SqliteStatement del(d.db, "DELETE FROM props WHERE entry_id = ?");
        del.Bind(1, entryId);
        del.Step();
        if (!del.Ok())
            return fail(QStringLiteral("cannot record the message"));
    }
    for (const auto& [key, value] : message.props) {
        const int type = TypeOf(value);
        if (type == 0)
            continue;
        SqliteStatement ins(
            d.db, "INSERT INTO props(entry_id, pkey, ptype, value) VALUES(?, ?, ?, ?)");
        ins.Bind(1, entryId).Bind(2, key).Bind(3, qint64(type));
        BindValue(ins, 4, value);
        ins.Step();
        if (!ins.Ok())
            return fail(QStringLiteral("cannot record the message's properties"));
    }
    if (!d.AddChange(folder, entryId, isNew ? Change::Added : Change::Changed))
        return fail(QStringLiteral("cannot record the change"));
    if (::rename(QFile::encodeName(tmpPath).constData(), QFile::encodeName(finalPath).constData())
        != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(tmpPath);
        return std::unexpected(
            StoreError { u"cannot place the message file in " + folderDir + u"/cur: " + why });
    }
    if (!tx.Commit()) {
        QFile::remove(finalPath);
        return std::unexpected(DbError(d.db, QStringLiteral("cannot commit the message")));
    }
    if (!oldBase.isEmpty() && oldBase != base) {
        // The old file may lie in the folder the item left; look in both.
        for (const QString& dirToClean : { folderDir, d.FolderDir(message.folderId) }) {
            const QString old = Impl::FindFile(dirToClean, oldBase);
            if (!old.isEmpty())
                QFile::remove(old);
        }
    }
    message.entryId = entryId;
    message.folderId = folder;
    return {};
}

std::expected<MessageData, StoreError> MailStore::Load(const QString& entryId) const
{
    Impl& d = *m_impl;
    MessageData m;
    QString base;
    {
        SqliteStatement st(d.db, "SELECT folder, file FROM items WHERE entry_id = ?");
        st.Bind(1, entryId);
        if (!st.Step())
            return std::unexpected(StoreError { u"no message " + entryId });
        m.entryId = entryId;
        m.folderId = st.Int(0);
        base = st.Text(1);
    }
    {
        SqliteStatement st(d.db, "SELECT pkey, ptype, value FROM props WHERE entry_id = ?");
        st.Bind(1, entryId);
        while (st.Step()) {
            if (auto v = ReadValue(st, 1, 2))
                m.props[st.Text(0)] = *v;
            else
                LogLine(QStringLiteral("MailStore::Load"),
                    u"unreadable property " + st.Text(0) + u" of " + entryId + u" skipped");
        }
    }
    const QString file = Impl::FindFile(d.FolderDir(m.folderId), base);
    QFile f(file);
    if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        LogLine(
            QStringLiteral("MailStore::Load"), u"the file of message " + entryId + u" is missing");
        return std::unexpected(StoreError { u"the file of message " + entryId + u" is missing" });
    }
    auto parsed = ParseMime(f.readAll());
    if (!parsed) {
        LogLine(QStringLiteral("MailStore::Load"),
            u"the file " + file + u" is damaged: " + parsed.error().text);
        return std::unexpected(parsed.error());
    }
    m.attachments = std::move(parsed->attachments);
    return m;
}

std::vector<QString> MailStore::ItemIds(std::int64_t folderId) const
{
    std::vector<QString> out;
    SqliteStatement st(m_impl->db, "SELECT entry_id FROM items WHERE folder = ? ORDER BY ord");
    st.Bind(1, qint64(folderId));
    while (st.Step())
        out.push_back(st.Text(0));
    return out;
}

std::optional<QString> MailStore::FindText(
    std::int64_t folderId, const QString& key, const QString& value) const
{
    SqliteStatement st(m_impl->db,
        "SELECT i.entry_id FROM items i JOIN props p ON p.entry_id = i.entry_id "
        "WHERE i.folder = ? AND p.pkey = ? AND p.ptype = ? AND p.value = ? ORDER BY i.ord LIMIT 1");
    st.Bind(1, qint64(folderId)).Bind(2, key).Bind(3, qint64(kPtString8)).Bind(4, value);
    if (st.Step())
        return st.Text(0);
    return std::nullopt;
}

std::optional<MessageData> MailStore::FindOfClass(
    std::int64_t folderId, const QString& messageClass) const
{
    // One pass over the folder's rows; the class is compared here, as text of any case.
    SqliteStatement st(m_impl->db,
        "SELECT i.entry_id, p.value FROM items i LEFT JOIN props p "
        "ON p.entry_id = i.entry_id AND p.pkey = ? WHERE i.folder = ? ORDER BY i.ord");
    st.Bind(1, PropertyKey(tags::kMessageClass)).Bind(2, qint64(folderId));
    const QString subclass = messageClass + u'.';
    while (st.Step()) {
        const QString cls = st.Text(1);
        if (cls.compare(messageClass, Qt::CaseInsensitive) != 0
            && !cls.startsWith(subclass, Qt::CaseInsensitive))
            continue;
        if (auto found = Load(st.Text(0)))
            return std::move(*found);
    }
    return std::nullopt;
}

std::vector<MessageData> MailStore::IndexedItems(
    std::int64_t folderId, const QStringList& keys) const
{
    Impl& d = *m_impl;
    std::vector<MessageData> out;
    // The names a message file may have, as FindFile looks for them: the base alone or with
    // the flags after a ":".
    QSet<QString> present;
    const QString folderDir = d.FolderDir(folderId);
    if (!folderDir.isEmpty()) {
        for (const char* sub : { "/cur", "/new" }) {
            QDirIterator it(folderDir + QLatin1String(sub),
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                const QString name = it.nextFileInfo().fileName();
                present.insert(name);
                for (qsizetype colon = name.indexOf(u':'); colon >= 0;
                     colon = name.indexOf(u':', colon + 1))
                    present.insert(name.left(colon));
            }
        }
    }
    QByteArray sql = "SELECT i.entry_id, i.file, p.pkey IS NOT NULL, p.pkey, p.ptype, p.value "
                     "FROM items i LEFT JOIN props p ON p.entry_id = i.entry_id AND p.pkey IN (";
    for (qsizetype k = 0; k < keys.size(); ++k)
        sql += k == 0 ? "?" : ", ?";
    sql += keys.isEmpty() ? "NULL" : "";
    sql += ") WHERE i.folder = ? ORDER BY i.ord";
    SqliteStatement st(d.db, sql.constData());
    int bind = 1;
    for (const QString& key : keys)
        st.Bind(bind++, key);
    st.Bind(bind, qint64(folderId));
    const QString source = QStringLiteral("MailStore::IndexedItems");
    QString skipped; // a missing item's id, once for all its rows
    while (st.Step()) {
        const QString entryId = st.Text(0);
        if (entryId == skipped)
            continue;
        if (out.empty() || out.back().entryId != entryId) {
            const QString base = st.Text(1);
            if (!IsPlainFileName(base) || !present.contains(base)) {
                LogLine(source, u"the file of message " + entryId + u" is missing");
                skipped = entryId;
                continue;
            }
            MessageData m;
            m.entryId = entryId;
            m.folderId = folderId;
            out.push_back(std::move(m));
        }
        if (st.Int(2) == 0)
            continue;
        if (auto v = ReadValue(st, 4, 5))
            out.back().props[st.Text(3)] = *v;
        else
            LogLine(source, u"unreadable property " + st.Text(3) + u" of " + entryId + u" skipped");
    }
    return out;
}

std::expected<void, StoreError> MailStore::Move(const QString& entryId, std::int64_t folderId)
{
    Impl& d = *m_impl;
    const QString targetDir = d.FolderDir(folderId);
    if (targetDir.isEmpty())
        return std::unexpected(StoreError { QStringLiteral("the target folder no longer exists") });
    Transaction tx(d.db);
    if (!tx.Ok())
        return std::unexpected(DbError(d.db, QStringLiteral("the store is busy")));
    std::int64_t from = 0;
    QString base;
    {
        SqliteStatement st(d.db, "SELECT folder, file FROM items WHERE entry_id = ?");
        st.Bind(1, entryId);
        if (!st.Step())
            return std::unexpected(StoreError { u"no message " + entryId });
        from = st.Int(0);
        base = st.Text(1);
    }
    if (from == folderId)
        return {};
    const QString source = Impl::FindFile(d.FolderDir(from), base);
    if (source.isEmpty())
        return std::unexpected(StoreError { u"the file of message " + entryId + u" is missing" });
    // A second name first: until the commit, the old name is the one the index means.
    const QString target = targetDir + u"/cur/" + QFileInfo(source).fileName();
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        return std::unexpected(StoreError { u"cannot place the message file in " + targetDir });
    SqliteStatement up(d.db, "UPDATE items SET folder = ? WHERE entry_id = ?");
    up.Bind(1, qint64(folderId)).Bind(2, entryId);
    up.Step();
    if (!up.Ok() || !d.AddChange(from, entryId, Change::Removed)
        || !d.AddChange(folderId, entryId, Change::Added) || !tx.Commit()) {
        QFile::remove(target);
        return std::unexpected(DbError(d.db, QStringLiteral("cannot record the move")));
    }
    QFile::remove(source);
    return {};
}

std::expected<void, StoreError> MailStore::Remove(const QString& entryId)
{
    Impl& d = *m_impl;
    Transaction tx(d.db);
    if (!tx.Ok())
        return std::unexpected(DbError(d.db, QStringLiteral("the store is busy")));
    SqliteStatement st(d.db, "SELECT folder, file FROM items WHERE entry_id = ?");
    st.Bind(1, entryId);
    if (!st.Step())
        return std::unexpected(StoreError { u"no message " + entryId });
    const std::int64_t folder = st.Int(0);
    const QString file = Impl::FindFile(d.FolderDir(folder), st.Text(1));
    for (const char* sql :
        { "DELETE FROM items WHERE entry_id = ?", "DELETE FROM props WHERE entry_id = ?" }) {
        SqliteStatement del(d.db, sql);
        del.Bind(1, entryId);
        del.Step();
        if (!del.Ok())
            return std::unexpected(DbError(d.db, QStringLiteral("cannot remove the message")));
    }
    if (!d.AddChange(folder, entryId, Change::Removed) || !tx.Commit())
        return std::unexpected(DbError(d.db, QStringLiteral("cannot remove the message")));
    if (!file.isEmpty())
        QFile::remove(file);
    return {};
}

QString MailStore::MessageFile(const QString& entryId) const
{
    SqliteStatement st(m_impl->db, "SELECT folder, file FROM items WHERE entry_id = ?");
    st.Bind(1, entryId);
    if (!st.Step())
        return {};
    return Impl::FindFile(m_impl->FolderDir(st.Int(0)), st.Text(1));
}

std::int32_t MailStore::NamedPropertyId(const QString& namedKey)
{
    Impl& d = *m_impl;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SqliteStatement st(d.db, "SELECT n FROM named WHERE pkey = ?");
        st.Bind(1, namedKey);
        if (st.Step())
            return std::int32_t(0x7FFF + st.Int(0));
        if (attempt == 0) {
            SqliteStatement ins(d.db, "INSERT OR IGNORE INTO named(pkey) VALUES(?)");
            ins.Bind(1, namedKey);
            ins.Step();
            if (!ins.Ok())
                return 0;
        }
    }
    return 0;
}

std::optional<QString> MailStore::FolderProp(std::int64_t folderId, const QString& key) const
{
    SqliteStatement st(m_impl->db, "SELECT value FROM folder_props WHERE folder = ? AND pkey = ?");
    st.Bind(1, qint64(folderId)).Bind(2, key);
    if (st.Step())
        return st.Text(0);
    return std::nullopt;
}

std::vector<std::pair<QString, QString>> MailStore::FolderProps(
    std::int64_t folderId, const QString& prefix) const
{
    std::vector<std::pair<QString, QString>> out;
    SqliteStatement st(m_impl->db,
        "SELECT pkey, value FROM folder_props WHERE folder = ? AND substr(pkey, 1, ?) = ? "
        "ORDER BY rowid");
    st.Bind(1, qint64(folderId)).Bind(2, qint64(prefix.size())).Bind(3, prefix);
    while (st.Step())
        out.emplace_back(st.Text(0), st.Text(1));
    return out;
}

std::expected<void, StoreError> MailStore::SetFolderProp(
    std::int64_t folderId, const QString& key, const std::optional<QString>& value)
{
    if (!m_impl->ReadFolder(folderId))
        return std::unexpected(StoreError { QStringLiteral("the folder no longer exists") });
    // An update keeps the row, so a folder's views keep their order.
    SqliteStatement st(m_impl->db,
        value ? "INSERT INTO folder_props(folder, pkey, value) VALUES(?, ?, ?) "
                "ON CONFLICT(folder, pkey) DO UPDATE SET value = excluded.value"
              : "DELETE FROM folder_props WHERE folder = ? AND pkey = ?");
    st.Bind(1, qint64(folderId)).Bind(2, key);
    if (value)
        st.Bind(3, *value);
    st.Step();
    if (!st.Ok())
        return std::unexpected(
            DbError(m_impl->db, QStringLiteral("cannot write the folder setting")));
    return {};
}

std::optional<QString> MailStore::ItemText(const QString& entryId, const QString& key) const
{
    SqliteStatement st(m_impl->db, "SELECT value FROM props WHERE entry_id = ? AND pkey = ?");
    st.Bind(1, entryId).Bind(2, key);
    if (!st.Step())
        return std::nullopt;
    return st.Text(0);
}

QHash<QString, QString> MailStore::FolderItemTexts(std::int64_t folderId, const QString& key) const
{
    QHash<QString, QString> out;
    SqliteStatement st(m_impl->db,
        "SELECT p.entry_id, p.value FROM items i JOIN props p "
        "ON p.entry_id = i.entry_id AND p.pkey = ? WHERE i.folder = ?");
    st.Bind(1, key).Bind(2, qint64(folderId));
    while (st.Step())
        out.insert(st.Text(0), st.Text(1));
    return out;
}

QString MailStore::NamedKeyOfId(std::int32_t id) const
{
    SqliteStatement st(m_impl->db, "SELECT pkey FROM named WHERE n = ?");
    st.Bind(1, qint64(id) - 0x7FFF);
    return st.Step() ? st.Text(0) : QString();
}

std::int64_t MailStore::LastChange() const
{
    SqliteStatement st(m_impl->db, "SELECT coalesce(max(seq), 0) FROM changes");
    return st.Step() ? st.Int(0) : 0;
}

bool MailStore::WatchChanges(platform::ChangeWatch& watch) const
{
    // Every change is a write of the index's log, which lies in the store folder.
    return watch.AddFolder(m_impl->dir);
}

std::vector<Change> MailStore::ChangesSince(std::int64_t seq) const
{
    std::vector<Change> out;
    SqliteStatement st(
        m_impl->db, "SELECT seq, folder, entry_id, kind FROM changes WHERE seq > ? ORDER BY seq");
    st.Bind(1, qint64(seq));
    while (st.Step())
        out.push_back(Change { st.Int(0), st.Int(1), st.Text(2), Change::Kind(st.Int(3)) });
    if (out.size() > std::size_t(kKeptChanges)) {
        SqliteStatement prune(m_impl->db, "DELETE FROM changes WHERE seq < ?");
        prune.Bind(1, qint64(out.back().seq - kKeptChanges));
        prune.Step();
    }
    return out;
}

namespace {

const char* const kAccountKeys[] = { "account.address", "account.name", "smtp.host", "smtp.port",
    "smtp.tls", "smtp.user", "smtp.password", "sendreceive.minutes" };

} // namespace

Account MailStore::ReadAccount() const
{
    Account a;
    SqliteStatement st(m_impl->db, "SELECT key, value FROM meta WHERE key LIKE '%.%'");
    while (st.Step()) {
        const QString key = st.Text(0);
        const QString value = st.Text(1);
        if (key == u"account.address")
            a.address = value;
        else if (key == u"account.name")
            a.displayName = value;
        else if (key == u"smtp.host")
            a.smtpHost = value;
        else if (key == u"smtp.port")
            a.smtpPort = value.toInt();
        else if (key == u"smtp.tls")
            a.tls = value == u"starttls" ? Account::Tls::StartTls
                : value == u"ssl"        ? Account::Tls::Implicit
                                         : Account::Tls::None;
        else if (key == u"smtp.user")
            a.user = value;
        else if (key == u"smtp.password")
            a.password = value;
        else if (key == u"sendreceive.minutes")
            a.sendReceiveMinutes = value.toInt();
    }
    return a;
}

std::expected<void, StoreError> MailStore::WriteAccount(const Account& a)
{
    const QString tls = a.tls == Account::Tls::StartTls ? QStringLiteral("starttls")
        : a.tls == Account::Tls::Implicit               ? QStringLiteral("ssl")
                                                        : QStringLiteral("none");
    const QString values[] = { a.address, a.displayName, a.smtpHost, QString::number(a.smtpPort),
        tls, a.user, a.password, QString::number(a.sendReceiveMinutes) };
    Transaction tx(m_impl->db);
    if (!tx.Ok())
        return std::unexpected(DbError(m_impl->db, QStringLiteral("the store is busy")));
    for (std::size_t i = 0; i < std::size(kAccountKeys); ++i) {
        SqliteStatement st(m_impl->db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
        st.Bind(1, QString::fromLatin1(kAccountKeys[i])).Bind(2, values[i]);
        st.Step();
        if (!st.Ok())
            return std::unexpected(DbError(m_impl->db, QStringLiteral("cannot write the account")));
    }
    if (!tx.Commit())
        return std::unexpected(DbError(m_impl->db, QStringLiteral("cannot write the account")));
    return {};
}

bool MailStore::SenderOnTurn() const
{
    return !platform::FileLock(m_impl->SendLockPath(), platform::FileLock::Mode::Exclusive,
        platform::FileLock::Wait::DontBlock)
                .IsHeld();
}

SendReport MailStore::SendAndReceive(SenderTurn turn, const QStringList& askedFor)
{
    SendReport report;
    // One sender at a time: what it claims, nobody else sends twice. A sender's turn is
    // bounded: each message is at most a minute on the line.
    const platform::FileLock lock(m_impl->SendLockPath(), platform::FileLock::Mode::Exclusive,
        turn == SenderTurn::Wait ? platform::FileLock::Wait::Block
                                 : platform::FileLock::Wait::DontBlock);
    if (!lock.IsHeld()) {
        report.busy = true;
        return report;
    }
    const auto outbox = DefaultFolder(kFolderOutbox);
    const auto sent = DefaultFolder(kFolderSentItems);
    if (!outbox || !sent)
        return report;
    const Account account = ReadAccount();
    const QString source = QStringLiteral("MailStore::SendAndReceive");
    const std::vector<QString> waiting = ItemIds(outbox->id);
    const QSet<QString> accepted = m_impl->AcceptedIds();
    // The records of messages filed already, whose sender was ended before it took them away.
    for (const QString& id : accepted) {
        if (std::find(waiting.begin(), waiting.end(), id) == waiting.end())
            m_impl->ForgetAccepted(id);
    }
    const auto asSent = [](MessageData& m) {
        m.props.erase(kSubmittedKey);
        m.props.erase(kSendErrorKey);
        m.props.erase(kSendAttemptsKey);
        m.props.erase(kSendRetryKey);
        m.props.erase(kSendRefusedKey);
        m.props.erase(kRefusalToTellKey);
        m.props[kUnreadKey] = Variant(false);
        m.SetProp(tags::kClientSubmitTime, Variant(QDateTime::currentDateTimeUtc()));
    };
    for (const QString& id : waiting) {
        auto message = Load(id);
        if (!message)
            continue;
        const auto recipientLine
            = [&] { return message->Prop(tags::kDisplayTo).ToText().value_or(QString()); };
        const auto fileAsSent = [&] {
            asSent(*message);
            auto saved = Save(*message);
            auto moved = saved ? Move(id, sent->id) : std::unexpected(saved.error());
            if (!moved) {
                LogLine(source,
                    u"sent, but cannot file the message in the Sent Items: " + moved.error().text);
                return;
            }
            m_impl->ForgetAccepted(id);
        };
        // The server took the message for some of its recipients: a copy for them goes to the
        // Sent Items, and the message stays for the others. The copy comes first, so a sender
        // ended between the two leaves at worst a second copy there, never a recipient mailed
        // twice.
        const auto fileSentFor = [&](const QStringList& took) {
            const QString line = recipientLine();
            MessageData copy = *message;
            copy.entryId.clear();
            copy.folderId = sent->id;
            copy.SetProp(tags::kDisplayTo, Variant(RecipientLineOf(line, took)));
            asSent(copy);
            if (auto filed = Save(copy); !filed) {
                LogLine(source,
                    u"sent, but cannot file the message in the Sent Items: " + filed.error().text);
                return;
            }
            QStringList rest;
            for (const QString& address : RecipientAddresses(line)) {
                if (!took.contains(address, Qt::CaseInsensitive))
                    rest << address;
            }
            message->SetProp(tags::kDisplayTo, Variant(RecipientLineOf(line, rest)));
            if (auto kept = Save(*message); !kept) {
                LogLine(source,
                    u"sent in part, but cannot keep the message for the others: "
                        + kept.error().text);
                return;
            }
            m_impl->ForgetAccepted(id);
        };
        // The server took it from a sender that was ended before it could file it.
        if (accepted.contains(id)) {
            const QStringList took = m_impl->AcceptedFor(id);
            QStringList tookHere;
            const QStringList to = RecipientAddresses(recipientLine());
            for (const QString& address : to) {
                if (took.contains(address, Qt::CaseInsensitive))
                    tookHere << address;
            }
            if (took.isEmpty() || tookHere.size() == to.size()) {
                LogLine(source,
                    u"the message \"" + MessageSubject(*message)
                        + u"\" was taken by the server before its sender ended; filed as sent");
                fileAsSent();
                ++report.sent;
            } else if (tookHere.isEmpty()) {
                // Filed already: only the record was left.
                m_impl->ForgetAccepted(id);
            } else {
                LogLine(source,
                    u"the message \"" + MessageSubject(*message)
                        + u"\" was taken by the server for " + tookHere.join(u", ")
                        + u" before its sender ended; filed as sent to them, it waits for the "
                          u"others");
                fileSentFor(tookHere);
                ++report.sent;
            }
            continue;
        }
        if (!IsSet(message->props, kSubmittedKey))
            continue;
        // The user asked for this one: it goes now as a new request, whatever its last try met.
        // Any other waits for its time, and one refused for good for the user.
        if (askedFor.contains(id)) {
            for (const QString& key : { kSendErrorKey, kSendAttemptsKey, kSendRetryKey,
                     kSendRefusedKey, kRefusalToTellKey })
                message->props.erase(key);
        } else if (!IsDue(message->props, QDateTime::currentDateTimeUtc())) {
            continue;
        }
        QFile file(MessageFile(id));
        if (!file.open(QIODevice::ReadOnly)) {
            ++report.failed;
            LogLine(source, u"cannot read the message " + id);
            continue;
        }
        const QStringList to = RecipientAddresses(recipientLine());
        // Recorded the moment the server accepted it, before the connection's end and before
        // anything that waits for the index: a program killed while a server keeps its answer
        // to QUIT, or while another program holds the index, does not send it again.
        const auto accept = [&](const QStringList& took) {
            const bool everyone = took.size() == to.size();
            if (!m_impl->RecordAccepted(id, everyone ? QStringList() : took))
                LogLine(source, u"cannot record that the server took the message " + id);
            if (everyone)
                fileAsSent();
            else
                fileSentFor(took);
        };
        const SmtpDelivery delivery = to.isEmpty() ? SmtpDelivery { {},
            { { QString(), SmtpFailure { QStringLiteral("the message has no recipient") } } } }
                                                   : SendSmtp(account, account.address, to,
                                                       file.readAll(), accept);
        if (!delivery.accepted.isEmpty())
            ++report.sent;
        if (delivery.refused.empty())
            continue;
        ++report.failed;
        // Whom it went to and whom not, each in the server's words: a recipient refused for
        // good waits for the user apart from one refused for now, which goes again by itself.
        Refusals forGood;
        Refusals forNow;
        for (const auto& each : delivery.refused)
            (each.second.Permanent() ? forGood : forNow).push_back(each);
        const auto keep = [&](MessageData& m, const Refusals& refusals) {
            const SmtpFailure failure = RefusalOf(refusals);
            // The reason stays with the message, for whoever looks at the Outbox, with the time
            // it goes again by itself; a refusal for good waits for the user.
            // A message is tried only when due, so each try lengthens its wait.
            const auto before = m.props.find(kSendAttemptsKey);
            const int attempts
                = (before == m.props.end() ? 0 : before->second.ToInt32().value_or(0)) + 1;
            m.props[kSendErrorKey] = Variant(failure.reason);
            m.props[kSendAttemptsKey] = Variant(std::int32_t(attempts));
            m.props.erase(kRefusalToTellKey);
            QString next;
            if (failure.Permanent()) {
                m.props[kSendRefusedKey] = Variant(true);
                m.props[kRefusalToTellKey] = Variant(true);
                m.props.erase(kSendRetryKey);
                next = QStringLiteral(
                    "refused for good, it goes again only when the user sends it again");
            } else if (account.smtpHost.isEmpty()) {
                // Another try would fail the same way: it waits for a server to be set up.
                m.props.erase(kSendRefusedKey);
                m.props.erase(kSendRetryKey);
                next = QStringLiteral("it waits until an outgoing mail server is set up");
            } else {
                const QDateTime retry
                    = QDateTime::currentDateTimeUtc().addSecs(SendRetryDelaySecs(attempts));
                m.props.erase(kSendRefusedKey);
                m.props[kSendRetryKey] = Variant(retry);
                next = u"tried again from "
                    + retry.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            }
            const QStringList stays
                = RecipientAddresses(m.Prop(tags::kDisplayTo).ToText().value_or(QString()));
            LogLine(source,
                u"the message \"" + MessageSubject(m) + u"\" to " + stays.join(u", ")
                    + u" stays in the Outbox: " + failure.reason + u" (" + next + u')'
                    + (delivery.accepted.isEmpty()
                            ? QString()
                            : u"; it went to " + delivery.accepted.join(u", ")));
            if (auto kept = Save(m); !kept) {
                LogLine(source, u"cannot keep the reason with the message: " + kept.error().text);
                return false;
            }
            return true;
        };
        if (forGood.empty() || forNow.empty()) {
            (void)keep(*message, forGood.empty() ? forNow : forGood);
            continue;
        }
        // Two fates, two messages. The new one is saved first: a sender ended between the two
        // leaves a recipient in both, never in neither; one that cannot be saved leaves them all
        // in the message, tried again by itself.
        const QString line = recipientLine();
        MessageData apart = *message;
        apart.entryId.clear();
        apart.SetProp(tags::kDisplayTo, Variant(RecipientLineOf(line, AddressesOf(forGood))));
        if (!keep(apart, forGood)) {
            Refusals all = forNow;
            all.insert(all.end(), forGood.begin(), forGood.end());
            (void)keep(*message, all);
            continue;
        }
        message->SetProp(tags::kDisplayTo, Variant(RecipientLineOf(line, AddressesOf(forNow))));
        (void)keep(*message, forNow);
    }
    return report;
}

std::optional<std::vector<RefusalNotice>> MailStore::TakeRefusalsToTell()
{
    // A sender on its turn would save its messages over the mark taken away here.
    const platform::FileLock lock(m_impl->SendLockPath(), platform::FileLock::Mode::Exclusive,
        platform::FileLock::Wait::DontBlock);
    if (!lock.IsHeld())
        return std::nullopt;
    std::vector<RefusalNotice> notices;
    const auto outbox = DefaultFolder(kFolderOutbox);
    if (!outbox)
        return notices;
    for (const MessageData& marked : IndexedItems(outbox->id, { kRefusalToTellKey })) {
        const auto it = marked.props.find(kRefusalToTellKey);
        if (it == marked.props.end() || !it->second.ToBool().value_or(false))
            continue;
        auto message = Load(marked.entryId);
        if (!message)
            continue;
        message->props.erase(kRefusalToTellKey);
        if (auto saved = Save(*message); !saved) {
            LogLine(QStringLiteral("MailStore::TakeRefusalsToTell"),
                u"cannot mark the refusal of the message " + marked.entryId + u" as told: "
                    + saved.error().text);
            continue;
        }
        const auto text = [&message](const QString& key) {
            const auto found = message->props.find(key);
            return found == message->props.end() ? QString()
                                                 : found->second.ToText().value_or(QString());
        };
        notices.push_back({ marked.entryId, MessageSubject(*message),
            message->Prop(tags::kDisplayTo).ToText().value_or(QString()), text(kSendErrorKey) });
    }
    return notices;
}

std::optional<QDateTime> MailStore::NextSendTry() const
{
    const auto outbox = DefaultFolder(kFolderOutbox);
    if (!outbox)
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QSet<QString> accepted = m_impl->AcceptedIds();
    std::optional<QDateTime> next;
    for (const MessageData& m :
        IndexedItems(outbox->id, { kSubmittedKey, kSendRefusedKey, kSendRetryKey })) {
        QDateTime due = now;
        if (!accepted.contains(m.entryId)) {
            const std::optional<QDateTime> planned = PlannedTry(m.props, now);
            if (!IsSet(m.props, kSubmittedKey) || !planned)
                continue;
            due = *planned;
        }
        if (!next || due < *next)
            next = due;
    }
    return next;
}

} // namespace outlook
