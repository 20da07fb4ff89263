#include "platform/registry/Registry.h"

#include "platform/core/FileLock.h"
#include "platform/core/SqliteLockWait.h"
#include "platform/core/SqliteStatement.h"
#include "platform/core/ThreadState.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <utility>
#include <vector>

namespace platform::registry {

namespace {

// Each hive is one SQLite database. Keys form a tree by parent id (0 is the hive's root);
// `fold` is the upper-cased name that makes names unique without regard to case and gives the
// enumeration order. Values keep their rowid when rewritten, so they enumerate in creation
// order as on Windows.
constexpr const char* kRegistrySchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, fold));
)sql";

// A value larger than this is refused rather than stored; nothing the suite keeps comes near.
constexpr qsizetype kMaxValueSize = 16 * 1024 * 1024;
constexpr std::chrono::milliseconds kRegistryDefaultLockWait { 15000 };

enum class HiveId { User, Machine };

QString Fold(const QString& name)
{
    return name.toUpper();
}

std::int32_t ErrorFromSqlite(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return kErrorSuccess;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return kErrorBadDb;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return kErrorAccessDenied;
    case SQLITE_FULL:
        return kErrorDiskFull;
    case SQLITE_NOMEM:
        return kErrorNotEnoughMemory;
    case SQLITE_CANTOPEN:
        return kErrorCantOpenKey;
    default:
        return kErrorCantWrite;
    }
}

// Why the first write of the thread that failed since its last clear failed. The main thread's
// outlives exit()'s thread_local objects: a window's settings kept at a lost display are
// written after them.
struct WriteFailure {
    QString text;
};

QString& WriteFailureText()
{
    return platform::ThreadState<WriteFailure>().text;
}

// Notes the write under way as one a hive another program holds refused (WritesRefusedByAHold).
void NoteRefusedByAHold(sqlite3* db, const QString& reason);

// A write's failure of the database, noted in the system's words where the system gave them.
std::int32_t WriteFailed(sqlite3* db, int rc)
{
    const std::int32_t error = ErrorFromSqlite(rc);
    const QString held = platform::SqliteLockWait::TakeFailure(db);
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY)
        NoteRefusedByAHold(db, held.isEmpty() ? QString::fromUtf8(sqlite3_errstr(rc)) : held);
    if (error == kErrorSuccess || !WriteFailureText().isEmpty())
        return error;
    if (primary == SQLITE_BUSY && !held.isEmpty()) {
        WriteFailureText() = held;
        return error;
    }
    const int system = db ? sqlite3_system_errno(db) : 0;
    // The database keeps no error number for a full disk; for the rest it is that of the last
    // call that failed, which speaks for this one only where the database failed at the file.
    const bool atTheFile = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN
        || primary == SQLITE_READONLY || primary == SQLITE_PERM;
    if (primary == SQLITE_FULL)
        WriteFailureText() = QString::fromLocal8Bit(std::strerror(ENOSPC));
    else if (atTheFile && system != 0)
        WriteFailureText() = QString::fromLocal8Bit(std::strerror(system));
    else
        WriteFailureText() = QString::fromUtf8(sqlite3_errstr(rc));
    return error;
}

// A write's failure found before the database was asked (no rights, a damaged hive ...).
std::int32_t Noted(std::int32_t error)
{
    if (error == kErrorSuccess || !WriteFailureText().isEmpty())
        return error;
    switch (error) {
    case kErrorAccessDenied:
        WriteFailureText() = QString::fromLocal8Bit(std::strerror(EACCES));
        break;
    case kErrorDiskFull:
        WriteFailureText() = QString::fromLocal8Bit(std::strerror(ENOSPC));
        break;
    case kErrorNotEnoughMemory:
        WriteFailureText() = QString::fromLocal8Bit(std::strerror(ENOMEM));
        break;
    case kErrorBadDb:
        WriteFailureText() = QStringLiteral("the registry file is damaged");
        break;
    case kErrorKeyDeleted:
        WriteFailureText() = QStringLiteral("the key was deleted meanwhile");
        break;
    case kErrorInvalidParameter:
        WriteFailureText() = QStringLiteral("a name or value is too long");
        break;
    default:
        WriteFailureText() = QStringLiteral("registry error %1").arg(error);
        break;
    }
    return error;
}

using Statement = platform::SqliteStatement;

struct Hive {
    QString path;
    sqlite3* db = nullptr;
    // A writer stopped in the middle (kill -STOP, a debugger), or one that keeps the hive for
    // longer than the wait, would cost each setting a run writes the whole wait again.
    platform::SqliteLockWait lockWait { QStringLiteral("the registry"), kRegistryDefaultLockWait };
};

// What the write under way changes, for the record of writes a held hive refused: a value (or a
// subkey) of a key. Set by each write under the registry's lock.
struct Writing {
    HiveId hive = HiveId::User;
    qint64 key = 0;
    QString name;
};

struct OpenKey {
    HiveId hive;
    QString hivePath; // a handle is only valid for the root it was opened in
    qint64 id;
    std::uint32_t access;
};

// The names of one key's values or subkeys in their enumeration order, read in one snapshot of
// the hive. Callers enumerate index by index; asking the database for the n-th name each time
// would sort or skip the key's whole list at every call.
struct Listing {
    QString hivePath;
    qint64 id = 0;
    bool values = false;
    unsigned int dataVersion = 0;
    QStringList names;
    std::uint64_t lastUse = 0;
};

// Enough for a walk down a tree that enumerates a key and each of its subkeys in turn.
constexpr size_t kMaxListings = 16;

struct State {
    // Closing the last connection moves the write-ahead log into the hive file and removes
    // it, so a hive file copied or restored on its own holds every setting.
    ~State()
    {
        for (Hive& hive : hives)
            sqlite3_close_v2(hive.db);
    }

    std::mutex mutex;
    Hive hives[2];
    std::map<Key, OpenKey> handles;
    Key nextHandle = 0x100;
    std::vector<Listing> listings;
    std::uint64_t useCounter = 0;
    HiveFailureHandler failureHandler;
    std::map<QString, HiveFailure> failed; // by hive file: each is reported once
    std::vector<HiveFailure> unreported; // found under the lock, told after it
    Writing writing;
    RefusedWrites refused;
};

State& TheState()
{
    static State state;
    return state;
}

// A key's path below its hive's root name ("HKEY_CURRENT_USER\Software\..."), read in the hive;
// the parts that cannot be read are left out.
QString KeyPath(sqlite3* db, HiveId hive, qint64 id)
{
    QStringList parts;
    for (int depth = 0; id != 0 && depth < 512; ++depth) {
        Statement s(db, "SELECT parent, name FROM keys WHERE id=?");
        s.Bind(1, id);
        if (!s.Step())
            break;
        parts.prepend(s.Text(1));
        id = s.Int(0);
    }
    parts.prepend(hive == HiveId::User ? QStringLiteral("HKEY_CURRENT_USER")
                                       : QStringLiteral("HKEY_LOCAL_MACHINE"));
    return parts.join(u'\\');
}

void NoteRefusedByAHold(sqlite3* db, const QString& reason)
{
    State& state = TheState();
    const Writing& writing = state.writing;
    QString setting = KeyPath(db, writing.hive, writing.key);
    if (!writing.name.isEmpty())
        setting += u'\\' + writing.name;
    if (!state.refused.settings.contains(setting))
        state.refused.settings.append(setting);
    if (state.refused.reason.isEmpty())
        state.refused.reason = reason;
}

// The registry's lock. Failures found while it was held are told to the handler after it is
// let go, so the handler can use the registry (the logger reads its settings there).
class StateLock {
public:
    explicit StateLock(State& state)
        : m_state(state)
        , m_lock(state.mutex)
    {
    }
    ~StateLock()
    {
        // Without a handler they wait for one.
        const HiveFailureHandler handler = m_state.failureHandler;
        std::vector<HiveFailure> failures;
        if (handler)
            failures.swap(m_state.unreported);
        m_lock.unlock();
        for (const HiveFailure& failure : failures)
            handler(failure);
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    State& m_state;
    std::unique_lock<std::mutex> m_lock;
};

// Creates nothing: every read compares it with the open hive's, and a read makes no folder.
QString HivePath(HiveId hive)
{
    return WorldRoot() + QStringLiteral("/registry")
        + (hive == HiveId::User ? QStringLiteral("/user.db") : QStringLiteral("/machine.db"));
}

// Runs SQLite's quick check; "" when the hive is sound, else the first thing it found.
QString DamageFound(sqlite3* db, int* rc)
{
    Statement check(db, "PRAGMA quick_check(1)");
    if (!check.Step()) {
        *rc = check.Rc() == SQLITE_OK ? SQLITE_CORRUPT : check.Rc();
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
    const QString result = check.Text(0);
    if (result == u"ok")
        return {};
    *rc = SQLITE_CORRUPT;
    return result.simplified().left(300);
}

// Opens (or reuses) the connection to a hive of the current root. A file that is not a
// database, or one whose pages fail the check, is reported and left untouched: the caller
// gets 1009 and nothing is written.
std::int32_t Connect(State& state, HiveId id, sqlite3** db)
{
    Hive& hive = state.hives[int(id)];
    const QString path = HivePath(id);
    if (hive.db && hive.path == path) {
        *db = hive.db;
        return kErrorSuccess;
    }
    if (hive.db) {
        sqlite3_close(hive.db);
        hive.db = nullptr;
    }
    // Switching a new hive to WAL and creating its tables take locks for which SQLite does not
    // wait; processes that open a hive at once would fail at random. They take turns here; past
    // a turn's holder that is stopped, which would hold every program's settings for ever, the
    // open goes on (only a new hive needs the turn).
    (void)RootFolderPath(RootFolder::Registry);
    std::optional<platform::FileLock> setupLock(std::in_place, path + u".lock",
        platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::WhileHolderRuns);
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A truncated hive opens and answers some reads; checking every page once on opening
    // keeps its callers from taking the missing keys for keys that were never written. The
    // check comes before anything that could write to the file.
    QString damage;
    if (rc == SQLITE_OK) {
        hive.lockWait.Attach(handle, path);
        damage = DamageFound(handle, &rc);
    }
    if (rc == SQLITE_OK)
        rc = SqliteExec(handle, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK)
        rc = SqliteExec(handle, "PRAGMA synchronous=NORMAL");
    if (rc == SQLITE_OK) {
        // Creating the tables is a write: only do it when they are missing, so a read-only
        // hive can still be read. The check's statement must be gone before the write, or its
        // read transaction would stand in the way.
        bool haveTables = false;
        {
            Statement check(
                handle, "SELECT count(*) FROM sqlite_master WHERE name IN ('keys','vals')");
            if (check.Step())
                haveTables = check.Int(0) == 2;
            rc = check.Rc() == SQLITE_ROW ? SQLITE_OK : check.Rc();
        }
        if (rc == SQLITE_OK && !haveTables)
            rc = SqliteExec(handle, kRegistrySchema);
    }
    setupLock.reset();
    if (rc != SQLITE_OK) {
        std::int32_t error = ErrorFromSqlite(rc);
        if (damage.isEmpty())
            damage = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                            : QStringLiteral("out of memory");
        // A hive on a full disk is sound: it cannot be opened because its shared index cannot
        // be made. The system's reason says so, where the database only says "disk I/O error".
        if (const int cause = handle ? sqlite3_system_errno(handle) : 0;
            cause == ENOSPC || cause == EDQUOT) {
            error = kErrorDiskFull;
            damage = QString::fromLocal8Bit(std::strerror(cause));
        }
        sqlite3_close(handle);
        if (!state.failed.contains(path)) {
            const HiveFailure failure { id == HiveId::User ? QStringLiteral("HKEY_CURRENT_USER")
                                                           : QStringLiteral("HKEY_LOCAL_MACHINE"),
                path, error, damage };
            state.failed[path] = failure;
            state.unreported.push_back(failure);
            qWarning("registry: cannot open hive %s: %s%s", qUtf8Printable(path),
                qUtf8Printable(damage), error == kErrorBadDb ? " (the file is left as it is)" : "");
        }
        return error;
    }
    state.failed.erase(path);
    hive.db = handle;
    hive.path = path;
    *db = handle;
    return kErrorSuccess;
}

QStringList SplitPath(const QString& subKey)
{
    return subKey.split(u'\\', Qt::SkipEmptyParts);
}

bool KeyExists(sqlite3* db, qint64 id)
{
    if (id == 0)
        return true;
    Statement s(db, "SELECT 1 FROM keys WHERE id=?");
    s.Bind(1, id);
    return s.Step();
}

// Finds a direct child by name; -1 when missing, -2 on a database error (in *rc).
qint64 FindChild(sqlite3* db, qint64 parent, const QString& name, int* rc)
{
    Statement s(db, "SELECT id FROM keys WHERE parent=? AND fold=?");
    s.Bind(1, parent).Bind(2, Fold(name));
    if (s.Step())
        return s.Int(0);
    *rc = s.Rc();
    return *rc == SQLITE_OK ? -1 : -2;
}

struct Resolved {
    std::int32_t error = kErrorSuccess;
    HiveId hive = HiveId::User;
    qint64 id = 0;
    sqlite3* db = nullptr;
    std::uint32_t access = 0;
};

// Notes what the write under way changes (NoteRefusedByAHold).
void NoteWriting(State& state, const Resolved& r, const QString& name)
{
    state.writing = { r.hive, r.id, name };
}

std::int32_t Walk(sqlite3* db, qint64 from, const QStringList& parts, bool create, qint64* id);

// Resolves a predefined root or an open handle to its hive and key.
Resolved Resolve(State& state, Key key)
{
    Resolved r;
    if (key == kCurrentUser || key == kLocalMachine || key == kClassesRoot) {
        r.hive = key == kCurrentUser ? HiveId::User : HiveId::Machine;
        r.access = 0xF003F;
        r.error = Connect(state, r.hive, &r.db);
        if (r.error == kErrorSuccess && key == kClassesRoot)
            r.error = Walk(
                r.db, 0, { QStringLiteral("Software"), QStringLiteral("Classes") }, true, &r.id);
        return r;
    }
    const auto it = state.handles.find(key);
    if (it == state.handles.end()) {
        r.error = kErrorInvalidHandle;
        return r;
    }
    r.hive = it->second.hive;
    r.id = it->second.id;
    r.access = it->second.access;
    r.error = Connect(state, r.hive, &r.db);
    if (r.error != kErrorSuccess)
        return r;
    if (state.hives[int(r.hive)].path != it->second.hivePath)
        r.error = kErrorInvalidHandle;
    else if (!KeyExists(r.db, r.id))
        r.error = kErrorKeyDeleted;
    return r;
}

// Walks a path from a key, creating missing keys when asked (the caller holds a write
// transaction then).
std::int32_t Walk(sqlite3* db, qint64 from, const QStringList& parts, bool create, qint64* id)
{
    qint64 current = from;
    for (const QString& part : parts) {
        int rc = SQLITE_OK;
        qint64 child = FindChild(db, current, part, &rc);
        if (child == -2)
            return ErrorFromSqlite(rc);
        if (child == -1) {
            if (!create)
                return kErrorFileNotFound;
            Statement insert(db, "INSERT INTO keys(parent, name, fold) VALUES(?,?,?)");
            insert.Bind(1, current).Bind(2, part).Bind(3, Fold(part));
            insert.Step();
            if (insert.Rc() != SQLITE_OK)
                return ErrorFromSqlite(insert.Rc());
            child = sqlite3_last_insert_rowid(db);
        }
        current = child;
    }
    *id = current;
    return kErrorSuccess;
}

bool ValidPath(const QStringList& parts)
{
    for (const QString& part : parts) {
        if (part.size() > kMaxKeyNameLength)
            return false;
    }
    return true;
}

Key NewHandle(State& state, const Resolved& parent, qint64 id, std::uint32_t access)
{
    Key handle = state.nextHandle;
    state.nextHandle += 4;
    if (state.nextHandle >= kClassesRoot)
        state.nextHandle = 0x100;
    state.handles[handle] = OpenKey { parent.hive, state.hives[int(parent.hive)].path, id, access };
    return handle;
}

std::int32_t OpenOrCreate(
    Key root, const QString& subKey, std::uint32_t access, Key* result, bool create)
{
    if (!result)
        return kErrorInvalidParameter;
    *result = 0;
    const QStringList parts = SplitPath(subKey);
    if (!ValidPath(parts))
        return kErrorInvalidParameter;
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, root);
    if (r.error != kErrorSuccess)
        return r.error;
    qint64 id = 0;
    std::int32_t error = Walk(r.db, r.id, parts, false, &id);
    if (error == kErrorFileNotFound && create) {
        if (!(r.access & kKeyCreateSubKey))
            return kErrorAccessDenied;
        NoteWriting(state, r, parts.join(u'\\'));
        platform::SqliteWriteTransaction transaction(r.db);
        if (transaction.Rc() != SQLITE_OK)
            return WriteFailed(r.db, transaction.Rc());
        if (!KeyExists(r.db, r.id))
            return Noted(kErrorKeyDeleted);
        error = Walk(r.db, r.id, parts, true, &id);
        if (error != kErrorSuccess) {
            (void)WriteFailed(r.db, sqlite3_extended_errcode(r.db));
            return Noted(error);
        }
        const int rc = transaction.Commit();
        if (rc != SQLITE_OK)
            return WriteFailed(r.db, rc);
    }
    if (error != kErrorSuccess)
        return error;
    *result = NewHandle(state, r, id, access);
    return kErrorSuccess;
}

} // namespace

std::int32_t OpenKey(Key root, const QString& subKey, std::uint32_t access, Key* result)
{
    return OpenOrCreate(root, subKey, access, result, false);
}

std::int32_t CreateKey(Key root, const QString& subKey, std::uint32_t access, Key* result)
{
    return Noted(OpenOrCreate(root, subKey, access, result, true));
}

std::int32_t CloseKey(Key key)
{
    State& state = TheState();
    StateLock lock(state);
    if (key == kCurrentUser || key == kLocalMachine || key == kClassesRoot)
        return kErrorSuccess;
    return state.handles.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
}

namespace {

std::int32_t StoreValue(Key key, const QString& name, std::uint32_t type, const QByteArray& data)
{
    if (name.size() > kMaxValueNameLength || data.size() > kMaxValueSize)
        return kErrorInvalidParameter;
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return r.error;
    if (!(r.access & kKeySetValue))
        return kErrorAccessDenied;
    NoteWriting(state, r, name);
    platform::SqliteWriteTransaction transaction(r.db);
    if (transaction.Rc() != SQLITE_OK)
        return WriteFailed(r.db, transaction.Rc());
    // Another process may have deleted the key since the check in Resolve.
    if (!KeyExists(r.db, r.id))
        return kErrorKeyDeleted;
    Statement s(r.db,
        "INSERT INTO vals(key, name, fold, type, data) VALUES(?,?,?,?,?) "
        "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    s.Bind(1, r.id).Bind(2, name).Bind(3, Fold(name)).Bind(4, qint64(type)).Bind(5, data);
    s.Step();
    if (s.Rc() != SQLITE_OK)
        return WriteFailed(r.db, s.Rc());
    return WriteFailed(r.db, transaction.Commit());
}

} // namespace

std::int32_t SetValue(Key key, const QString& name, std::uint32_t type, const QByteArray& data)
{
    return Noted(StoreValue(key, name, type, data));
}

std::int32_t QueryValue(
    Key key, const QString& name, std::uint32_t* type, QByteArray* data, std::uint32_t* size)
{
    if (data && !size)
        return kErrorInvalidParameter;
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return r.error;
    Statement s(r.db, "SELECT type, data FROM vals WHERE key=? AND fold=?");
    s.Bind(1, r.id).Bind(2, Fold(name));
    if (!s.Step())
        return s.Rc() == SQLITE_OK ? kErrorFileNotFound : ErrorFromSqlite(s.Rc());
    const QByteArray stored = s.Blob(1);
    if (type)
        *type = std::uint32_t(s.Int(0));
    const std::uint32_t needed = std::uint32_t(stored.size());
    if (data) {
        if (needed > *size) {
            *size = needed;
            return kErrorMoreData;
        }
        *data = stored;
    }
    if (size)
        *size = needed;
    return kErrorSuccess;
}

std::int32_t DeleteValue(Key key, const QString& name)
{
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return Noted(r.error);
    if (!(r.access & kKeySetValue))
        return Noted(kErrorAccessDenied);
    NoteWriting(state, r, name);
    Statement s(r.db, "DELETE FROM vals WHERE key=? AND fold=?");
    s.Bind(1, r.id).Bind(2, Fold(name));
    s.Step();
    if (s.Rc() != SQLITE_OK)
        return WriteFailed(r.db, s.Rc());
    return sqlite3_changes(r.db) > 0 ? kErrorSuccess : kErrorFileNotFound;
}

namespace {

enum class Listed { Values, SubKeys };

// The key's names as one snapshot of the hive shows them. The listing kept from an earlier call
// serves as long as the hive's data version (which every commit changes, by this connection or
// any other process) is the one it was read at.
std::int32_t ListNames(State& state, const Resolved& r, Listed what, const Listing** result)
{
    const bool values = what == Listed::Values;
    const QString& hivePath = state.hives[int(r.hive)].path;
    // The version is only current inside a read transaction. A statement that has a row and is
    // not reset holds one: the version and the names below come from that same snapshot.
    Statement snapshot(r.db, "SELECT count(*) FROM keys WHERE id=?");
    snapshot.Bind(1, r.id);
    if (!snapshot.Step())
        return ErrorFromSqlite(snapshot.Rc());
    unsigned int version = 0;
    const int rc = sqlite3_file_control(r.db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    if (rc != SQLITE_OK)
        return ErrorFromSqlite(rc);
    const auto found
        = std::find_if(state.listings.begin(), state.listings.end(), [&](const Listing& l) {
              return l.id == r.id && l.values == values && l.hivePath == hivePath;
          });
    Listing* listing = found == state.listings.end() ? nullptr : &*found;
    if (!listing || listing->dataVersion != version) {
        Statement s(r.db,
            values ? "SELECT name FROM vals WHERE key=? ORDER BY rowid"
                   : "SELECT name FROM keys WHERE parent=? ORDER BY fold, id");
        s.Bind(1, r.id);
        QStringList names;
        while (s.Step())
            names << s.Text(0);
        if (s.Rc() != SQLITE_OK)
            return ErrorFromSqlite(s.Rc());
        if (!listing) {
            if (state.listings.size() >= kMaxListings) {
                state.listings.erase(std::min_element(state.listings.begin(), state.listings.end(),
                    [](const Listing& a, const Listing& b) { return a.lastUse < b.lastUse; }));
            }
            listing = &state.listings.emplace_back();
            listing->hivePath = hivePath;
            listing->id = r.id;
            listing->values = values;
        }
        listing->dataVersion = version;
        listing->names = std::move(names);
    }
    listing->lastUse = ++state.useCounter;
    *result = listing;
    return kErrorSuccess;
}

std::int32_t EnumName(
    Key key, std::uint32_t index, QString* name, std::uint32_t bufferChars, Listed what)
{
    if (!name)
        return kErrorInvalidParameter;
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return r.error;
    const Listing* listing = nullptr;
    const std::int32_t error = ListNames(state, r, what, &listing);
    if (error != kErrorSuccess)
        return error;
    if (index >= std::uint32_t(listing->names.size()))
        return kErrorNoMoreItems;
    const QString& found = listing->names.at(qsizetype(index));
    // The buffer counts characters of the ANSI name and its NUL.
    if (std::uint32_t(TextData(found).size()) > bufferChars)
        return kErrorMoreData;
    *name = found;
    return kErrorSuccess;
}

} // namespace

std::int32_t EnumValue(Key key, std::uint32_t index, QString* name, std::uint32_t bufferChars)
{
    return EnumName(key, index, name, bufferChars, Listed::Values);
}

std::int32_t EnumKey(Key key, std::uint32_t index, QString* name, std::uint32_t bufferChars)
{
    return EnumName(key, index, name, bufferChars, Listed::SubKeys);
}

namespace {

std::int32_t RemoveKey(Key key, const QString& subKey)
{
    const QStringList parts = SplitPath(subKey);
    if (parts.isEmpty())
        return kErrorInvalidParameter;
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return r.error;
    NoteWriting(state, r, parts.join(u'\\'));
    platform::SqliteWriteTransaction transaction(r.db);
    if (transaction.Rc() != SQLITE_OK)
        return WriteFailed(r.db, transaction.Rc());
    qint64 id = 0;
    const std::int32_t error = Walk(r.db, r.id, parts, false, &id);
    if (error != kErrorSuccess)
        return error;
    Statement children(r.db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
    children.Bind(1, id);
    if (children.Step())
        return kErrorAccessDenied;
    Statement values(r.db, "DELETE FROM vals WHERE key=?");
    values.Bind(1, id);
    values.Step();
    Statement self(r.db, "DELETE FROM keys WHERE id=?");
    self.Bind(1, id);
    self.Step();
    if (values.Rc() != SQLITE_OK || self.Rc() != SQLITE_OK)
        return WriteFailed(r.db, values.Rc() != SQLITE_OK ? values.Rc() : self.Rc());
    return WriteFailed(r.db, transaction.Commit());
}

} // namespace

std::int32_t DeleteKey(Key key, const QString& subKey)
{
    const std::int32_t error = RemoveKey(key, subKey);
    // A key that is not there, or still has subkeys, is the caller's to judge, not the store's.
    return error == kErrorFileNotFound || error == kErrorAccessDenied ? error : Noted(error);
}

std::int32_t QueryInfoKey(Key key, std::uint32_t* subKeys, std::uint32_t* values)
{
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return r.error;
    Statement s(r.db,
        "SELECT (SELECT count(*) FROM keys WHERE parent=?1), "
        "(SELECT count(*) FROM vals WHERE key=?1)");
    s.Bind(1, r.id);
    if (!s.Step())
        return ErrorFromSqlite(s.Rc());
    if (subKeys)
        *subKeys = std::uint32_t(s.Int(0));
    if (values)
        *values = std::uint32_t(s.Int(1));
    return kErrorSuccess;
}

std::int32_t FlushKey(Key key)
{
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return r.error;
    // Commits are already in the write-ahead log; a checkpoint moves them into the hive.
    const int rc
        = sqlite3_wal_checkpoint_v2(r.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return rc == SQLITE_BUSY ? kErrorSuccess : ErrorFromSqlite(rc);
}

namespace {

// Deletes the keys below a key with their values, in the caller's transaction.
int DeleteSubtrees(sqlite3* db, qint64 id)
{
    Statement values(db,
        "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent=?1 UNION ALL "
        "SELECT k.id FROM keys k JOIN below b ON k.parent=b.id) "
        "DELETE FROM vals WHERE key IN (SELECT id FROM below)");
    values.Bind(1, id);
    values.Step();
    if (values.Rc() != SQLITE_OK)
        return values.Rc();
    Statement keys(db,
        "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent=?1 UNION ALL "
        "SELECT k.id FROM keys k JOIN below b ON k.parent=b.id) "
        "DELETE FROM keys WHERE id IN (SELECT id FROM below)");
    keys.Bind(1, id);
    keys.Step();
    return keys.Rc();
}

std::int32_t ApplyChange(sqlite3* db, const Resolved& r, const Change& change)
{
    const QStringList parts = SplitPath(change.subKey);
    if (!ValidPath(parts) || change.name.size() > kMaxValueNameLength
        || change.data.size() > kMaxValueSize)
        return kErrorInvalidParameter;
    const bool create = change.kind == Change::Kind::SetValue;
    if (!(r.access & kKeySetValue)
        || (create && !parts.isEmpty() && !(r.access & kKeyCreateSubKey)))
        return kErrorAccessDenied;
    qint64 id = 0;
    const std::int32_t error = Walk(db, r.id, parts, create, &id);
    if (error == kErrorFileNotFound && !create)
        return kErrorSuccess;
    if (error != kErrorSuccess)
        return error;
    switch (change.kind) {
    case Change::Kind::SetValue: {
        Statement s(db,
            "INSERT INTO vals(key, name, fold, type, data) VALUES(?,?,?,?,?) "
            "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
        s.Bind(1, id).Bind(2, change.name).Bind(3, Fold(change.name));
        s.Bind(4, qint64(change.type)).Bind(5, change.data);
        s.Step();
        return ErrorFromSqlite(s.Rc());
    }
    case Change::Kind::DeleteValue: {
        Statement s(db, "DELETE FROM vals WHERE key=? AND fold=?");
        s.Bind(1, id).Bind(2, Fold(change.name));
        s.Step();
        return ErrorFromSqlite(s.Rc());
    }
    case Change::Kind::DeleteSubKeys:
        return ErrorFromSqlite(DeleteSubtrees(db, id));
    }
    return kErrorInvalidParameter;
}

} // namespace

namespace {

std::int32_t ApplyBatch(Key key, const QList<Change>& changes)
{
    State& state = TheState();
    StateLock lock(state);
    Resolved r = Resolve(state, key);
    if (r.error != kErrorSuccess)
        return r.error;
    // A batch is one setting of its key: its changes are stored together or not at all.
    NoteWriting(state, r, QString());
    platform::SqliteWriteTransaction transaction(r.db);
    if (transaction.Rc() != SQLITE_OK)
        return WriteFailed(r.db, transaction.Rc());
    if (!KeyExists(r.db, r.id))
        return kErrorKeyDeleted;
    for (const Change& change : changes) {
        // Returning without Commit rolls every earlier change of the batch back.
        const std::int32_t error = ApplyChange(r.db, r, change);
        if (error != kErrorSuccess) {
            (void)WriteFailed(r.db, sqlite3_extended_errcode(r.db));
            return error;
        }
    }
    return WriteFailed(r.db, transaction.Commit());
}

} // namespace

std::int32_t ApplyChanges(Key key, const QList<Change>& changes)
{
    return Noted(ApplyBatch(key, changes));
}

QString FirstWriteFailure()
{
    return WriteFailureText();
}

void ClearWriteFailure()
{
    WriteFailureText().clear();
}

RefusedWrites WritesRefusedByAHold()
{
    State& state = TheState();
    StateLock lock(state);
    return state.refused;
}

void SetHiveFailureHandler(HiveFailureHandler handler)
{
    State& state = TheState();
    StateLock lock(state);
    state.failureHandler = std::move(handler);
}

std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait)
{
    State& state = TheState();
    StateLock lock(state);
    const auto bounded = std::clamp(wait, std::chrono::milliseconds(0),
        std::chrono::milliseconds(std::numeric_limits<int>::max()));
    // Both hives always have the same bound.
    const auto previous = state.hives[0].lockWait.Bound();
    for (Hive& hive : state.hives)
        hive.lockWait.SetBound(bounded);
    return previous;
}

QList<HiveFailure> CheckHives()
{
    QList<HiveFailure> failures;
    State& state = TheState();
    StateLock lock(state);
    for (const HiveId id : { HiveId::User, HiveId::Machine }) {
        // A hive already open was checked when it was opened.
        sqlite3* db = nullptr;
        if (Connect(state, id, &db) == kErrorSuccess)
            continue;
        const auto found = state.failed.find(HivePath(id));
        if (found != state.failed.end())
            failures << found->second;
    }
    return failures;
}

QByteArray TextData(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

QString TextFromData(const QByteArray& data)
{
    const qsizetype nul = data.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? data : data.left(nul));
}

} // namespace platform::registry
