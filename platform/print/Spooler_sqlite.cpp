// The print spooler's calls over one SQLite database: printers, jobs and their queue, and the
// machine's CUPS destinations with the jobs handed to them. One file of about 1,500 lines: every
// call shares the database's lock, its connection and the row readers private to this file,
// and a split would make them a header of its own for one caller; CUPS itself is CupsClient's.
#include "platform/print/Spooler.h"

#include "platform/core/ChangeWatch.h"
#include "platform/core/SqliteStatement.h"
#include "platform/core/WinError.h"
#include "platform/core/WindowsVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/log/Log.h"
#include "platform/print/CupsClient.h"
#include "platform/print/DevMode.h"
#include "platform/print/PdfJoin.h"
#include "platform/print/SpoolFile.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cerrno>
#include <expected>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::print {

namespace {

// One database holds every printer and job, so a job id is unique across processes and a
// queue's order changes in one transaction; the spool files lie beside it in "PRINTERS".
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS printers(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL, fold TEXT NOT NULL UNIQUE,
    server TEXT NOT NULL, share TEXT NOT NULL, port TEXT NOT NULL, driver TEXT NOT NULL,
    comment TEXT NOT NULL, location TEXT NOT NULL, devmode BLOB NOT NULL, sepfile TEXT NOT NULL,
    processor TEXT NOT NULL, datatype TEXT NOT NULL, parameters TEXT NOT NULL,
    attributes INTEGER NOT NULL, priority INTEGER NOT NULL, defpriority INTEGER NOT NULL,
    starttime INTEGER NOT NULL, untiltime INTEGER NOT NULL, status INTEGER NOT NULL,
    ppm INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS jobs(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    printer INTEGER NOT NULL, position INTEGER NOT NULL,
    machine TEXT NOT NULL, user TEXT NOT NULL, document TEXT NOT NULL, notify TEXT NOT NULL,
    datatype TEXT NOT NULL, processor TEXT NOT NULL, parameters TEXT NOT NULL,
    driver TEXT NOT NULL, devmode BLOB NOT NULL, statustext TEXT NOT NULL,
    status INTEGER NOT NULL, priority INTEGER NOT NULL, starttime INTEGER NOT NULL,
    untiltime INTEGER NOT NULL, pages INTEGER NOT NULL, size INTEGER NOT NULL,
    submitted INTEGER NOT NULL, printed INTEGER NOT NULL, spool TEXT NOT NULL,
    cupsjob INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS processors(fold TEXT PRIMARY KEY, name TEXT NOT NULL,
    command TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

constexpr int kBusyTimeoutMs = 15000;

// What the printers' "cups" column says: the suite's own printer, a destination of the
// machine's CUPS, or one CUPS no longer has (kept, unlisted, while jobs of it are queued).
constexpr qint64 kOwnPrinter = 0;
constexpr qint64 kMachinePrinter = 1;
constexpr qint64 kVanishedPrinter = 2;

// Jobs the machine's printers have printed stay listed as printed, the newest this many of
// each printer, so the queue shows what became of them without growing for ever.
constexpr int kKeptPrintedJobs = 10;

// The queue of the machine that feeds the suite's own fax printer; listing it would print
// back into the suite.
constexpr char16_t kFaxQueueScheme[] = u"qvilfax:";

// Columns added since the first layout: (table, column, definition).
constexpr const char* kAddedColumns[][3] = {
    { "printers", "cups", "INTEGER NOT NULL DEFAULT 0" },
    { "jobs", "cupsjob", "INTEGER NOT NULL DEFAULT 0" },
    { "jobs", "printedfor", "TEXT NOT NULL DEFAULT ''" },
};

using Statement = platform::SqliteStatement;

// A job's page count and size need not reach the disk before its pages do, and the spool
// file is synced only at EndDocPrinter, whose own commit syncs the log and these updates with
// it: syncing each page's update would cost two disk syncs a page for nothing.
class UnsyncedUpdate {
public:
    explicit UnsyncedUpdate(sqlite3* db)
        : m_db(db)
    {
        SqliteExec(db, "PRAGMA synchronous=NORMAL");
    }
    ~UnsyncedUpdate() { SqliteExec(m_db, "PRAGMA synchronous=FULL"); }
    UnsyncedUpdate(const UnsyncedUpdate&) = delete;
    UnsyncedUpdate& operator=(const UnsyncedUpdate&) = delete;

private:
    sqlite3* m_db;
};

struct OpenHandle {
    QString dbPath; // a handle is only valid for the root it was opened in
    qint64 printer = 0;
    std::uint32_t access = 0;
    qint64 docJob = 0; // the job of the document open on this handle, 0 when none
    std::unique_ptr<QFile> spool;
};

// SQLite's own default for checkpointing the log.
constexpr int kAutoCheckpointPages = 1000;

struct State {
    std::recursive_mutex mutex;
    QString dbPath;
    QByteArray changedPath; // touched after each commit, for the waiters of WatchJobs
    sqlite3* db = nullptr;
    std::map<PrinterHandle, OpenHandle> handles;
    PrinterHandle next = 0x1000;
};

State& TheState()
{
    static State state;
    return state;
}

QString SpoolRoot()
{
    return RootFolderPath(RootFolder::Spool);
}

QString SpoolFileFor(qint64 jobId)
{
    const QString folder = SpoolRoot() + u"/PRINTERS";
    QDir().mkpath(folder);
    return folder + QStringLiteral("/%1.SPL").arg(jobId, 5, 10, QLatin1Char('0'));
}

// Runs after each commit, once other connections can see it. A waiter woken by the log's write
// alone could look before the commit shows and miss it, so a file beside the database is
// touched now; the log is checkpointed as SQLite would without this hook.
int AfterCommit(void* changedPath, sqlite3* db, const char* name, int pages)
{
    const QByteArray& path = *static_cast<const QByteArray*>(changedPath);
    if (::utimensat(AT_FDCWD, path.constData(), nullptr, 0) != 0 && errno == ENOENT) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    if (pages >= kAutoCheckpointPages)
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// The connection of the current root; reopened when a test switches roots.
sqlite3* Db(State& state)
{
    const QString path = SpoolRoot() + u"/spooler.db";
    if (state.db && state.dbPath == path)
        return state.db;
    if (state.db) {
        sqlite3_close(state.db);
        state.db = nullptr;
    }
    // Making a new database WAL and creating its tables take locks SQLite does not wait for;
    // processes that open it at once take turns here.
    const int setupLock = ::open(
        QFile::encodeName(path + u".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (setupLock >= 0)
        ::flock(setupLock, LOCK_EX);
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(handle, kBusyTimeoutMs);
        rc = SqliteExec(handle, "PRAGMA journal_mode=WAL");
    }
    if (rc == SQLITE_OK)
        rc = SqliteExec(handle, kSchema);
    for (const auto& added : kAddedColumns) {
        if (rc != SQLITE_OK)
            break;
        bool present = false;
        {
            const QByteArray sql = QByteArray("PRAGMA table_info(") + added[0] + ")";
            Statement s(handle, sql.constData());
            while (s.Step())
                present = present || s.Text(1) == QLatin1String(added[1]);
        }
        if (!present) {
            const QByteArray sql = QByteArray("ALTER TABLE ") + added[0] + " ADD COLUMN " + added[1]
                + " " + added[2];
            rc = SqliteExec(handle, sql.constData());
        }
    }
    if (setupLock >= 0)
        ::close(setupLock);
    if (rc != SQLITE_OK) {
        qWarning("spooler: cannot open %s: %s (the file is left as it is)", qUtf8Printable(path),
            handle ? sqlite3_errmsg(handle) : "out of memory");
        sqlite3_close(handle);
        return nullptr;
    }
    state.db = handle;
    state.dbPath = path;
    state.changedPath = QFile::encodeName(path + u".changed");
    sqlite3_wal_hook(handle, AfterCommit, &state.changedPath);
    return handle;
}

bool ValidPrinterName(const QString& name)
{
    if (name.isEmpty() || name.size() > kMaxPrinterNameLength)
        return false;
    // "\\server\queue" is a connection to a network printer; no other name holds "\".
    const qsizetype slash = name.startsWith(u"\\\\") ? name.indexOf(u'\\', 2) : -1;
    if (slash == 2 || slash == name.size() - 1)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const bool allowedSlash = i < 2 ? slash > 0 : i == slash;
        if (c == u',' || (c == u'\\' && !allowedSlash) || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

qint64 FindPrinter(sqlite3* db, const QString& name)
{
    Statement s(db, "SELECT id FROM printers WHERE fold=?");
    s.Bind(1, name.toUpper());
    return s.Step() ? s.Int(0) : 0;
}

// Resolves a handle; on success *db and *entry are set.
std::int32_t Resolve(State& state, PrinterHandle handle, sqlite3** db, OpenHandle** entry)
{
    const auto it = state.handles.find(handle);
    if (it == state.handles.end())
        return kErrorInvalidHandle;
    *db = Db(state);
    if (!*db)
        return kErrorAccessDenied;
    if (state.dbPath != it->second.dbPath)
        return kErrorInvalidHandle;
    Statement s(*db, "SELECT 1 FROM printers WHERE id=?");
    s.Bind(1, it->second.printer);
    if (!s.Step())
        return kErrorPrinterDeleted;
    *entry = &it->second;
    return kErrorSuccess;
}

// The spooler's lock, held over the connection of the current root (null when it cannot open).
struct HeldDb {
    std::unique_lock<std::recursive_mutex> lock;
    sqlite3* db = nullptr;
};

HeldDb HoldDb()
{
    State& state = TheState();
    std::unique_lock lock(state.mutex);
    sqlite3* db = Db(state);
    return { std::move(lock), db };
}

// The spooler's lock, held over a handle that resolved.
struct HeldHandle {
    std::unique_lock<std::recursive_mutex> lock;
    sqlite3* db = nullptr;
    OpenHandle* entry = nullptr;
};

std::expected<HeldHandle, std::int32_t> HoldHandle(PrinterHandle handle)
{
    State& state = TheState();
    std::unique_lock lock(state.mutex);
    HeldHandle held;
    if (const std::int32_t error = Resolve(state, handle, &held.db, &held.entry))
        return std::unexpected(error);
    held.lock = std::move(lock);
    return held;
}

constexpr const char* kPrinterColumns
    = "name, server, share, port, driver, comment, location, devmode, sepfile, processor, "
      "datatype, parameters, attributes, priority, defpriority, starttime, untiltime, status, "
      "ppm, (SELECT count(*) FROM jobs WHERE jobs.printer=printers.id)";

PrinterInfo2 PrinterFromRow(const Statement& s)
{
    PrinterInfo2 p;
    p.printerName = s.Text(0);
    p.serverName = s.Text(1);
    p.shareName = s.Text(2);
    p.portName = s.Text(3);
    p.driverName = s.Text(4);
    p.comment = s.Text(5);
    p.location = s.Text(6);
    p.devMode = s.Blob(7);
    p.sepFile = s.Text(8);
    p.printProcessor = s.Text(9);
    p.datatype = s.Text(10);
    p.parameters = s.Text(11);
    p.attributes = std::uint32_t(s.Int(12));
    p.priority = std::uint32_t(s.Int(13));
    p.defaultPriority = std::uint32_t(s.Int(14));
    p.startTime = std::uint32_t(s.Int(15));
    p.untilTime = std::uint32_t(s.Int(16));
    p.status = std::uint32_t(s.Int(17));
    p.averagePpm = std::uint32_t(s.Int(18));
    p.jobs = std::uint32_t(s.Int(19));
    return p;
}

// Binds the level-2 fields a printer's row keeps besides name, server and job count, from
// `first` on: share, port, driver, comment, location, devmode, sepfile, processor, datatype,
// parameters, attributes (without the default flag), priority, defpriority, starttime,
// untiltime, status, ppm.
Statement& BindPrinterSettings(Statement& s, int first, const PrinterInfo2& info)
{
    return s.Bind(first, info.shareName)
        .Bind(first + 1, info.portName)
        .Bind(first + 2, info.driverName)
        .Bind(first + 3, info.comment)
        .Bind(first + 4, info.location)
        .Bind(first + 5, info.devMode)
        .Bind(first + 6, info.sepFile)
        .Bind(first + 7, info.printProcessor)
        .Bind(first + 8, info.datatype)
        .Bind(first + 9, info.parameters)
        .Bind(first + 10, qint64(info.attributes & ~kPrinterAttributeDefault))
        .Bind(first + 11, qint64(info.priority))
        .Bind(first + 12, qint64(info.defaultPriority))
        .Bind(first + 13, qint64(info.startTime))
        .Bind(first + 14, qint64(info.untilTime))
        .Bind(first + 15, qint64(info.status))
        .Bind(first + 16, qint64(info.averagePpm));
}

bool StoreDefaultPrinter(sqlite3* db, qint64 printer)
{
    Statement d(db, "INSERT OR REPLACE INTO settings(name, value) VALUES('default', ?)");
    d.Bind(1, QString::number(printer));
    return d.Run();
}

// Writes a level-2 record inside the caller's transaction (name, server and job count stay).
std::int32_t WritePrinterRow(sqlite3* db, qint64 printer, const PrinterInfo2& info)
{
    Statement s(db,
        "UPDATE printers SET share=?, port=?, driver=?, comment=?, location=?, devmode=?, "
        "sepfile=?, processor=?, datatype=?, parameters=?, attributes=?, priority=?, "
        "defpriority=?, starttime=?, untiltime=?, status=?, ppm=? WHERE id=?");
    BindPrinterSettings(s, 1, info).Bind(18, printer);
    if (!s.Run())
        return kErrorCantWrite;
    if ((info.attributes & kPrinterAttributeDefault) && !StoreDefaultPrinter(db, printer))
        return kErrorCantWrite;
    return kErrorSuccess;
}

constexpr const char* kJobColumns
    = "jobs.id, printers.name, machine, user, document, notify, jobs.datatype, jobs.processor, "
      "jobs.parameters, jobs.driver, jobs.devmode, statustext, jobs.status, jobs.priority, "
      "jobs.starttime, jobs.untiltime, pages, size, submitted, printed, "
      "(SELECT count(*) FROM jobs AS j WHERE j.printer=jobs.printer AND "
      "j.position<=jobs.position), "
      "jobs.printedfor";

JobInfo2 JobFromRow(const Statement& s)
{
    JobInfo2 j;
    j.jobId = std::uint32_t(s.Int(0));
    j.printerName = s.Text(1);
    j.machineName = s.Text(2);
    j.userName = s.Text(3);
    j.document = s.Text(4);
    j.notifyName = s.Text(5);
    j.datatype = s.Text(6);
    j.printProcessor = s.Text(7);
    j.parameters = s.Text(8);
    j.driverName = s.Text(9);
    j.devMode = s.Blob(10);
    j.statusText = s.Text(11);
    j.status = std::uint32_t(s.Int(12));
    j.priority = std::uint32_t(s.Int(13));
    j.startTime = std::uint32_t(s.Int(14));
    j.untilTime = std::uint32_t(s.Int(15));
    j.totalPages = std::uint32_t(s.Int(16));
    j.size = std::uint32_t(qMin<qint64>(s.Int(17), 0xFFFFFFFF));
    j.submitted = QDateTime::fromMSecsSinceEpoch(s.Int(18), Qt::UTC);
    j.pagesPrinted = std::uint32_t(s.Int(19));
    j.position = std::uint32_t(s.Int(20));
    j.printedFor = s.Text(21);
    return j;
}

JobInfo1 Level1(const JobInfo2& j)
{
    JobInfo1 o;
    o.jobId = j.jobId;
    o.printerName = j.printerName;
    o.machineName = j.machineName;
    o.userName = j.userName;
    o.document = j.document;
    o.datatype = j.datatype;
    o.statusText = j.statusText;
    o.status = j.status;
    o.priority = j.priority;
    o.position = j.position;
    o.totalPages = j.totalPages;
    o.pagesPrinted = j.pagesPrinted;
    o.submitted = j.submitted;
    return o;
}

qint64 PrinterKind(sqlite3* db, qint64 printer);
void FollowHandedJobs(sqlite3* db, qint64 printer);

std::int32_t ListJobs(
    PrinterHandle handle, std::uint32_t first, std::uint32_t count, std::vector<JobInfo2>* jobs)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (PrinterKind(db, entry->printer) != kOwnPrinter)
        FollowHandedJobs(db, entry->printer);
    const QByteArray sql = QByteArray("SELECT ") + kJobColumns
        + " FROM jobs JOIN printers ON printers.id=jobs.printer WHERE jobs.printer=? "
          "ORDER BY jobs.position LIMIT ? OFFSET ?";
    Statement s(db, sql.constData());
    s.Bind(1, entry->printer).Bind(2, qint64(count)).Bind(3, qint64(first));
    jobs->clear();
    while (s.Step())
        jobs->push_back(JobFromRow(s));
    return s.Ok() ? kErrorSuccess : kErrorCantRead;
}

std::int32_t FindJob(sqlite3* db, qint64 printer, std::uint32_t jobId, JobInfo2* job)
{
    const QByteArray sql = QByteArray("SELECT ") + kJobColumns
        + " FROM jobs JOIN printers ON printers.id=jobs.printer WHERE jobs.printer=? AND "
          "jobs.id=?";
    Statement s(db, sql.constData());
    s.Bind(1, printer).Bind(2, qint64(jobId));
    if (!s.Step())
        return kErrorInvalidParameter;
    *job = JobFromRow(s);
    return kErrorSuccess;
}

// Removes jobs inside the caller's transaction; their spool files go after the commit.
bool DeleteJobRows(sqlite3* db, const char* where, qint64 value, QStringList* spoolFiles)
{
    {
        const QByteArray sql = QByteArray("SELECT spool FROM jobs WHERE ") + where;
        Statement s(db, sql.constData());
        s.Bind(1, value);
        while (s.Step())
            spoolFiles->append(s.Text(0));
        if (!s.Ok())
            return false;
    }
    const QByteArray sql = QByteArray("DELETE FROM jobs WHERE ") + where;
    Statement d(db, sql.constData());
    d.Bind(1, value);
    return d.Run();
}

void RemoveFiles(const QStringList& files)
{
    for (const QString& file : files)
        QFile::remove(file);
}

QString MachineName()
{
    return QStringLiteral("\\\\") + QSysInfo::machineHostName();
}

QString UserName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("user") : user;
}

// A CUPS state reason ("media-empty-error") as the printer status bit that says the same.
std::uint32_t StatusOfReason(QString reason)
{
    for (const char16_t* suffix : { u"-error", u"-warning", u"-report" })
        if (reason.endsWith(QStringView(suffix)))
            reason.chop(QStringView(suffix).size());
    static const std::map<QString, std::uint32_t> kBits {
        { QStringLiteral("paused"), 0x1 },
        { QStringLiteral("media-jam"), 0x8 },
        { QStringLiteral("media-empty"), 0x10 },
        { QStringLiteral("media-needed"), 0x10 },
        { QStringLiteral("offline"), 0x80 },
        { QStringLiteral("output-area-full"), 0x800 },
        { QStringLiteral("toner-low"), 0x20000 },
        { QStringLiteral("marker-supply-low"), 0x20000 },
        { QStringLiteral("toner-empty"), 0x40000 },
        { QStringLiteral("marker-supply-empty"), 0x40000 },
        { QStringLiteral("door-open"), 0x400000 },
        { QStringLiteral("cover-open"), 0x400000 },
    };
    const auto it = kBits.find(reason);
    return it == kBits.end() ? 0 : it->second;
}

PrinterInfo2 MachinePrinterRecord(const cups::Destination& d)
{
    PrinterInfo2 p;
    p.printerName = d.name;
    p.portName = d.deviceUri;
    p.driverName = d.makeAndModel;
    p.comment = d.info;
    p.location = d.location;
    p.printProcessor = QString::fromUtf16(kDefaultPrintProcessor);
    p.datatype = QString::fromUtf16(kDatatypeEmf);
    p.attributes = kPrinterAttributeQueued
        | (d.remote ? kPrinterAttributeNetwork : kPrinterAttributeLocal)
        | (d.shared ? kPrinterAttributeShared : 0);
    if (d.state == 5)
        p.status |= kPrinterStatusPaused;
    else if (d.state == 4)
        p.status |= 0x400; // printing
    if (!d.accepting)
        p.status |= 0x2; // error: it refuses jobs
    for (const QString& reason : d.reasons)
        p.status |= StatusOfReason(reason);
    return p;
}

// Makes the machine's CUPS destinations printers of the spooler, as they are now: new ones
// added, gone ones removed (or kept unlisted while jobs of theirs are queued), the records of
// the others brought up to date. The suite's own printers win over a destination of the same
// name, and the queue feeding the fax printer is never listed. A scheduler that does not
// answer leaves every printer as it was. *machineDefault gets CUPS's default destination.
void SyncMachinePrinters(sqlite3* db, QString* machineDefault = nullptr)
{
    const auto destinations = cups::ListDestinations();
    if (!destinations)
        return;
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return;
    QStringList seen;
    for (const cups::Destination& d : *destinations) {
        if (d.deviceUri.startsWith(QStringView(kFaxQueueScheme), Qt::CaseInsensitive)
            || !ValidPrinterName(d.name))
            continue;
        const PrinterInfo2 record = MachinePrinterRecord(d);
        qint64 kind = kMachinePrinter;
        const qint64 id = FindPrinter(db, d.name);
        if (id != 0) {
            Statement k(db, "SELECT cups FROM printers WHERE id=?");
            k.Bind(1, id);
            kind = k.Step() ? k.Int(0) : kOwnPrinter;
        }
        if (kind == kOwnPrinter)
            continue;
        seen.append(d.name.toUpper());
        if (d.isDefault && machineDefault)
            *machineDefault = d.name;
        if (id == 0) {
            DevMode mode;
            mode.deviceName = d.name.toUtf8().left(32);
            mode.fields
                = kDmOrientation | kDmPaperSize | kDmCopies | kDmPrintQuality | kDmYResolution;
            mode.orientation = kDmOrientPortrait;
            mode.paperSize = kDmPaperA4;
            mode.copies = 1;
            mode.printQuality = 300;
            mode.yResolution = 300;
            Statement s(db,
                "INSERT INTO printers(name, fold, server, share, port, driver, comment, "
                "location, devmode, sepfile, processor, datatype, parameters, attributes, "
                "priority, defpriority, starttime, untiltime, status, ppm, cups) "
                "VALUES(?,?,'','',?,?,?,?,?,'',?,?,'',?,1,1,0,0,?,0,1)");
            s.Bind(1, d.name)
                .Bind(2, d.name.toUpper())
                .Bind(3, record.portName)
                .Bind(4, record.driverName)
                .Bind(5, record.comment)
                .Bind(6, record.location)
                .Bind(7, mode.ToBytes())
                .Bind(8, record.printProcessor)
                .Bind(9, record.datatype)
                .Bind(10, qint64(record.attributes))
                .Bind(11, qint64(record.status));
            s.Step();
        } else {
            Statement s(db,
                "UPDATE printers SET port=?, driver=?, comment=?, location=?, attributes=?, "
                "status=?, cups=1 WHERE id=?");
            s.Bind(1, record.portName)
                .Bind(2, record.driverName)
                .Bind(3, record.comment)
                .Bind(4, record.location)
                .Bind(5, qint64(record.attributes))
                .Bind(6, qint64(record.status))
                .Bind(7, id);
            s.Step();
        }
    }
    // Destinations CUPS no longer has.
    std::vector<std::pair<qint64, QString>> mirrors;
    {
        Statement s(db, "SELECT id, fold FROM printers WHERE cups<>0");
        while (s.Step())
            mirrors.emplace_back(s.Int(0), s.Text(1));
    }
    for (const auto& [id, fold] : mirrors) {
        if (seen.contains(fold))
            continue;
        Statement j(db, "SELECT count(*) FROM jobs WHERE printer=?");
        j.Bind(1, id);
        if (j.Step() && j.Int(0) > 0) {
            Statement u(db, "UPDATE printers SET cups=2, status=4096 WHERE id=?");
            u.Bind(1, id);
            u.Step();
        } else {
            Statement d(db, "DELETE FROM printers WHERE id=?");
            d.Bind(1, id);
            d.Step();
            Statement c(db, "DELETE FROM settings WHERE name='default' AND value=?");
            c.Bind(1, QString::number(id));
            c.Step();
        }
    }
    tx.Commit();
}

qint64 PrinterKind(sqlite3* db, qint64 printer)
{
    Statement s(db, "SELECT cups FROM printers WHERE id=?");
    s.Bind(1, printer);
    return s.Step() ? s.Int(0) : kOwnPrinter;
}

void RemoveOldPrintedJobs(sqlite3* db, qint64 printer)
{
    QStringList spoolFiles;
    {
        Statement s(db,
            "SELECT spool FROM jobs WHERE printer=? AND (status & 128)<>0 ORDER BY id DESC "
            "LIMIT -1 OFFSET ?");
        s.Bind(1, printer).Bind(2, qint64(kKeptPrintedJobs));
        while (s.Step())
            spoolFiles.append(s.Text(0));
    }
    if (spoolFiles.isEmpty())
        return;
    Statement d(db,
        "DELETE FROM jobs WHERE id IN (SELECT id FROM jobs WHERE printer=? AND (status & 128)<>0 "
        "ORDER BY id DESC LIMIT -1 OFFSET ?)");
    d.Bind(1, printer).Bind(2, qint64(kKeptPrintedJobs));
    if (d.Run())
        RemoveFiles(spoolFiles);
}

// Brings the jobs a printer of the machine has taken over up to CUPS's word on them: still
// printing, printed, or failed (with CUPS's message). A scheduler that does not answer leaves
// them as they are.
void FollowHandedJobs(sqlite3* db, qint64 printer)
{
    std::vector<std::pair<qint64, int>> handed;
    {
        Statement s(
            db, "SELECT id, cupsjob FROM jobs WHERE printer=? AND cupsjob>0 AND (status & 130)=0");
        s.Bind(1, printer);
        while (s.Step())
            handed.emplace_back(s.Int(0), int(s.Int(1)));
    }
    bool printed = false;
    for (const auto& [job, cupsJob] : handed) {
        QString detail;
        const auto state = cups::GetJobState(cupsJob, &detail);
        if (!state)
            return;
        if (*state == cups::JobState::Waiting || *state == cups::JobState::Printing)
            continue;
        if (*state == cups::JobState::Printed) {
            Statement u(db, "UPDATE jobs SET status=128, printed=pages WHERE id=?");
            u.Bind(1, job);
            u.Step();
            printed = true;
        } else {
            qWarning("spooler: CUPS did not print job %lld (CUPS job %d): %s",
                static_cast<long long>(job), cupsJob, qUtf8Printable(detail));
            Statement u(db, "UPDATE jobs SET status=2, statustext=? WHERE id=?");
            u.Bind(1, detail.isEmpty() ? QStringLiteral("CUPS did not print the job") : detail)
                .Bind(2, job);
            u.Step();
        }
    }
    if (printed)
        RemoveOldPrintedJobs(db, printer);
}

// The job's pages as one PDF for a printer of the machine, or the error that fails the job.
std::expected<QByteArray, QString> JobDocument(const QString& spoolPath)
{
    const auto spans = spoolfile::ReadPages(spoolPath);
    if (!spans)
        return std::unexpected(spoolfile::ReadErrorText(spans.error()));
    QFile file(spoolPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("the spool file cannot be read"));
    QList<QByteArray> pages;
    for (const spoolfile::PageSpan& span : *spans) {
        if (!file.seek(span.offset))
            return std::unexpected(QStringLiteral("the spool file cannot be read"));
        QByteArray page = file.read(span.size);
        if (page.size() != qsizetype(span.size))
            return std::unexpected(QStringLiteral("the spool file cannot be read"));
        pages.append(page);
    }
    return pdfjoin::JoinPages(pages);
}

// Hands a completed job to CUPS as one PDF and records the outcome on the job: printing once
// CUPS has taken the whole document, failed (with the reason, and one log line) when it has
// not. The job stays in the queue either way. Runs without the state's lock held, as CUPS may
// take seconds to answer.
std::int32_t HandToMachinePrinter(qint64 job, const QString& destination, const QString& title,
    int copies, const QString& spoolPath)
{
    std::int32_t error = kErrorSuccess;
    QString detail;
    int cupsJob = 0;
    const auto document = JobDocument(spoolPath);
    if (!document) {
        error = kErrorInvalidData;
        detail = document.error();
    } else {
        const auto printed = cups::PrintPdf(destination, title, copies, *document, &detail);
        if (printed)
            cupsJob = *printed;
        else
            error = printed.error();
    }
    if (error != kErrorSuccess) {
        qWarning("spooler: job %lld for \"%s\" was not handed to CUPS (error %d: %s); it stays "
                 "queued as failed",
            static_cast<long long>(job), qUtf8Printable(destination), error,
            qUtf8Printable(detail));
    }
    auto [lock, db] = HoldDb();
    if (!db)
        return error != kErrorSuccess ? error : kErrorCantWrite;
    Statement u(db, "UPDATE jobs SET status=?, statustext=?, cupsjob=? WHERE id=?");
    QString text = SystemMessage(error).trimmed();
    if (error != kErrorSuccess && !detail.isEmpty())
        text += u' ' + detail;
    u.Bind(1, qint64(error == kErrorSuccess ? kJobStatusPrinting : kJobStatusError))
        .Bind(2, error == kErrorSuccess ? QString() : text)
        .Bind(3, qint64(cupsJob))
        .Bind(4, job);
    u.Step();
    return error;
}

} // namespace

std::int32_t OpenPrinter(const QString& name, std::uint32_t desiredAccess, PrinterHandle* handle)
{
    *handle = 0;
    State& state = TheState();
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    qint64 printer = FindPrinter(db, name);
    if (printer == 0) {
        // A destination added to CUPS since the last look.
        SyncMachinePrinters(db);
        printer = FindPrinter(db, name);
    }
    if (printer == 0)
        return kErrorInvalidPrinterName;
    OpenHandle entry;
    entry.dbPath = state.dbPath;
    entry.printer = printer;
    // Windows 95 and 98 have no printer security: every handle may do everything.
    entry.access = GetWindowsVersion().platformId == 1 ? kPrinterAllAccess : desiredAccess;
    *handle = state.next++;
    state.handles.emplace(*handle, std::move(entry));
    return kErrorSuccess;
}

std::int32_t ClosePrinter(PrinterHandle handle)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    const auto it = state.handles.find(handle);
    if (it == state.handles.end())
        return kErrorInvalidHandle;
    if (it->second.docJob != 0)
        AbortPrinter(handle);
    state.handles.erase(handle);
    return kErrorSuccess;
}

std::int32_t GetPrinter(PrinterHandle handle, PrinterInfo2* info)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    // A printer of the machine shows its state as CUPS has it now.
    if (PrinterKind(db, entry->printer) != kOwnPrinter)
        SyncMachinePrinters(db);
    const QByteArray sql = QByteArray("SELECT ") + kPrinterColumns + " FROM printers WHERE id=?";
    Statement s(db, sql.constData());
    s.Bind(1, entry->printer);
    if (!s.Step())
        return kErrorPrinterDeleted;
    *info = PrinterFromRow(s);
    return kErrorSuccess;
}

bool IsMachinePrinter(PrinterHandle handle)
{
    auto held = HoldHandle(handle);
    if (!held)
        return false;
    auto& [lock, db, entry] = *held;
    return PrinterKind(db, entry->printer) != kOwnPrinter;
}

std::int32_t SetPrinter(
    PrinterHandle handle, int level, const PrinterInfo2* info, std::uint32_t command)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (level != 0 && level != 2)
        return kErrorInvalidLevel;
    if (!(entry->access & kPrinterAccessAdminister))
        return kErrorAccessDenied;
    // A machine's printer is paused where it prints, in CUPS: a mark kept only here would be
    // a pause reported done that stops nothing, and the next look at CUPS would drop it.
    if (level == 0 && (command == kPrinterControlPause || command == kPrinterControlResume)
        && PrinterKind(db, entry->printer) != kOwnPrinter) {
        Statement name(db, "SELECT name FROM printers WHERE id=?");
        name.Bind(1, entry->printer);
        if (!name.Step())
            return kErrorPrinterDeleted;
        QString detail;
        const auto changed
            = cups::SetDestinationPaused(name.Text(0), command == kPrinterControlPause, &detail);
        if (!changed) {
            platform::log::Write(platform::log::Kind::Error, changed.error(),
                QStringLiteral("platform::print::SetPrinter"),
                u"CUPS did not "
                    + QString::fromLatin1(command == kPrinterControlPause ? "pause " : "resume ")
                    + name.Text(0) + u": " + detail);
            return changed.error();
        }
    }
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return kErrorCantWrite;
    QStringList spoolFiles;
    if (level == 0) {
        if (command == kPrinterControlPurge) {
            if (!DeleteJobRows(db, "printer=?", entry->printer, &spoolFiles))
                return kErrorCantWrite;
        } else if (command == kPrinterControlPause || command == kPrinterControlResume) {
            Statement s(db,
                command == kPrinterControlPause
                    ? "UPDATE printers SET status=status|1 WHERE id=?"
                    : "UPDATE printers SET status=status&~1 WHERE id=?");
            s.Bind(1, entry->printer);
            if (!s.Run())
                return kErrorCantWrite;
        } else {
            return kErrorInvalidPrinterCommand;
        }
    } else {
        if (!info)
            return kErrorInvalidParameter;
        if (const std::int32_t error = WritePrinterRow(db, entry->printer, *info))
            return error;
    }
    if (tx.Commit() != SQLITE_OK)
        return kErrorCantWrite;
    RemoveFiles(spoolFiles);
    return kErrorSuccess;
}

std::int32_t UpdatePrinter(PrinterHandle handle, const std::function<void(PrinterInfo2&)>& change)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (!(entry->access & kPrinterAccessAdminister))
        return kErrorAccessDenied;
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return kErrorCantWrite;
    PrinterInfo2 info;
    {
        const QByteArray sql
            = QByteArray("SELECT ") + kPrinterColumns + " FROM printers WHERE id=?";
        Statement s(db, sql.constData());
        s.Bind(1, entry->printer);
        if (!s.Step())
            return kErrorPrinterDeleted;
        info = PrinterFromRow(s);
    }
    change(info);
    if (const std::int32_t error = WritePrinterRow(db, entry->printer, info))
        return error;
    return tx.Commit() == SQLITE_OK ? kErrorSuccess : kErrorCantWrite;
}

std::int32_t AddPrinter(const PrinterInfo2& info)
{
    if (!ValidPrinterName(info.printerName))
        return kErrorInvalidPrinterName;
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return kErrorCantWrite;
    if (FindPrinter(db, info.printerName) != 0)
        return kErrorPrinterAlreadyExists;
    Statement s(db,
        "INSERT INTO printers(name, fold, server, share, port, driver, comment, location, "
        "devmode, sepfile, processor, datatype, parameters, attributes, priority, defpriority, "
        "starttime, untiltime, status, ppm) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    PrinterInfo2 stored = info;
    if (stored.printProcessor.isEmpty())
        stored.printProcessor = QString::fromUtf16(kDefaultPrintProcessor);
    if (stored.datatype.isEmpty())
        stored.datatype = QString::fromUtf16(kDatatypeEmf);
    s.Bind(1, info.printerName).Bind(2, info.printerName.toUpper()).Bind(3, info.serverName);
    BindPrinterSettings(s, 4, stored);
    if (!s.Run())
        return kErrorCantWrite;
    if ((info.attributes & kPrinterAttributeDefault)
        && !StoreDefaultPrinter(db, sqlite3_last_insert_rowid(db)))
        return kErrorCantWrite;
    return tx.Commit() == SQLITE_OK ? kErrorSuccess : kErrorCantWrite;
}

std::int32_t DeletePrinter(const QString& name)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return kErrorCantWrite;
    const qint64 printer = FindPrinter(db, name);
    if (printer == 0)
        return kErrorInvalidPrinterName;
    QStringList spoolFiles;
    if (!DeleteJobRows(db, "printer=?", printer, &spoolFiles))
        return kErrorCantWrite;
    Statement s(db, "DELETE FROM printers WHERE id=?");
    s.Bind(1, printer);
    s.Step();
    Statement d(db, "DELETE FROM settings WHERE name='default' AND value=?");
    d.Bind(1, QString::number(printer));
    d.Step();
    if (!s.Ok() || !d.Ok() || tx.Commit() != SQLITE_OK)
        return kErrorCantWrite;
    RemoveFiles(spoolFiles);
    return kErrorSuccess;
}

QStringList EnumPrinterNames()
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    QStringList names;
    sqlite3* db = Db(state);
    if (!db)
        return names;
    SyncMachinePrinters(db);
    Statement s(db, "SELECT name FROM printers WHERE cups<>2 ORDER BY id");
    while (s.Step())
        names.append(s.Text(0));
    return names;
}

bool WatchJobs(ChangeWatch& watch)
{
    // Every change is a write of the database's log beside it.
    return watch.AddFolder(SpoolRoot());
}

namespace {

// The variable that hands a process's fax run to the programs it starts.
constexpr char kPrintingForVariable[] = "QVIL_FAX_RUN";

struct PrintingForState {
    std::mutex mutex;
    bool known = false;
    QString run;
};

PrintingForState& ThePrintingFor()
{
    static PrintingForState* state = new PrintingForState;
    return *state;
}

} // namespace

void SetPrintingFor(const QString& run)
{
    PrintingForState& state = ThePrintingFor();
    std::lock_guard lock(state.mutex);
    state.known = true;
    state.run = run;
    if (run.isEmpty())
        qunsetenv(kPrintingForVariable);
    else
        qputenv(kPrintingForVariable, run.toUtf8());
}

QString PrintingFor()
{
    PrintingForState& state = ThePrintingFor();
    std::lock_guard lock(state.mutex);
    if (!state.known) {
        state.known = true;
        // Bounded: the value names a run, it is not a document.
        state.run = qEnvironmentVariable(kPrintingForVariable).left(kMaxPrintingForLength);
    }
    return state.run;
}

namespace {

QString PrintingRunObject(const QString& run)
{
    return QStringLiteral("FaxPrinter.") + run;
}

} // namespace

QString ThisRun()
{
    static const QString run = QString::number(::getpid()) + u'-'
        + QString::number(QRandomGenerator::system()->generate64(), 16);
    return run;
}

bool IsRunPrinting(const QString& run)
{
    return !run.isEmpty() && platform::kernel::NamedMutex::Open(PrintingRunObject(run)) != nullptr;
}

PrintingRun::PrintingRun()
    : m_printedFor(PrintingFor())
{
    std::int32_t error = 0;
    m_mark = platform::kernel::NamedMutex::Create(PrintingRunObject(ThisRun()), false, &error);
    if (!m_mark)
        platform::log::Write(platform::log::Kind::Error, error,
            QStringLiteral("platform::print::PrintingRun"),
            QStringLiteral("the run cannot be marked as printing"));
    SetPrintingFor(ThisRun());
}

PrintingRun::~PrintingRun()
{
    SetPrintingFor(m_printedFor);
}

std::uint32_t NewestJobId()
{
    auto [lock, db] = HoldDb();
    if (!db)
        return 0;
    // The jobs table counts its ids in SQLite's own sequence table, which keeps the highest
    // id even after its job is gone.
    Statement s(db, "SELECT seq FROM sqlite_sequence WHERE name='jobs'");
    return s.Step() ? std::uint32_t(s.Int(0)) : 0;
}

namespace {

bool ChosenDefault(sqlite3* db, QString* name)
{
    Statement s(db,
        "SELECT printers.name FROM settings JOIN printers ON printers.id=CAST(settings.value AS "
        "INTEGER) WHERE settings.name='default'");
    if (!s.Step())
        return false;
    *name = s.Text(0);
    return true;
}

} // namespace

std::int32_t GetChosenDefaultPrinter(QString* name)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    return ChosenDefault(db, name) ? kErrorSuccess : kErrorFileNotFound;
}

std::int32_t ClearDefaultPrinter()
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    Statement d(db, "DELETE FROM settings WHERE name='default'");
    return d.Run() ? kErrorSuccess : kErrorCantWrite;
}

std::int32_t GetDefaultPrinter(QString* name)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    if (ChosenDefault(db, name))
        return kErrorSuccess;
    // Without a choice of the user's, the machine's default printer is the suite's.
    QString machineDefault;
    SyncMachinePrinters(db, &machineDefault);
    if (machineDefault.isEmpty())
        return kErrorFileNotFound;
    *name = machineDefault;
    return kErrorSuccess;
}

std::int32_t SetDefaultPrinter(const QString& name)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    const qint64 printer = FindPrinter(db, name);
    if (printer == 0)
        return kErrorInvalidPrinterName;
    return StoreDefaultPrinter(db, printer) ? kErrorSuccess : kErrorCantWrite;
}

std::int32_t EnumJobs(
    PrinterHandle handle, std::uint32_t firstJob, std::uint32_t count, std::vector<JobInfo2>* jobs)
{
    return ListJobs(handle, firstJob, count, jobs);
}

std::int32_t EnumJobs(
    PrinterHandle handle, std::uint32_t firstJob, std::uint32_t count, std::vector<JobInfo1>* jobs)
{
    std::vector<JobInfo2> full;
    const std::int32_t error = ListJobs(handle, firstJob, count, &full);
    jobs->clear();
    for (const JobInfo2& job : full)
        jobs->push_back(Level1(job));
    return error;
}

std::int32_t GetJob(PrinterHandle handle, std::uint32_t jobId, JobInfo2* info)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (PrinterKind(db, entry->printer) != kOwnPrinter)
        FollowHandedJobs(db, entry->printer);
    return FindJob(db, entry->printer, jobId, info);
}

std::int32_t GetJob(PrinterHandle handle, std::uint32_t jobId, JobInfo1* info)
{
    JobInfo2 full;
    const std::int32_t error = GetJob(handle, jobId, &full);
    if (error == kErrorSuccess)
        *info = Level1(full);
    return error;
}

std::int32_t SetJob(PrinterHandle handle, std::uint32_t jobId, int level, const JobInfo1* info,
    std::uint32_t command)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (level != 0 && level != 1)
        return kErrorInvalidLevel;
    if (level == 1 && !info)
        return kErrorInvalidParameter;
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return kErrorCantWrite;
    JobInfo2 job;
    if (const std::int32_t error = FindJob(db, entry->printer, jobId, &job))
        return error;
    QStringList spoolFiles;
    bool ok = true;
    if (level == 0) {
        switch (command) {
        case kJobControlPause:
        case kJobControlResume:
        case kJobControlRestart: {
            const char* sql = command == kJobControlPause
                ? "UPDATE jobs SET status=status|1 WHERE id=?"
                : command == kJobControlResume ? "UPDATE jobs SET status=status&~1 WHERE id=?"
                                               : "UPDATE jobs SET status=status|2048 WHERE id=?";
            Statement s(db, sql);
            s.Bind(1, qint64(jobId));
            ok = s.Run();
            break;
        }
        case kJobControlCancel:
        case kJobControlDelete:
            ok = DeleteJobRows(db, "id=?", qint64(jobId), &spoolFiles);
            break;
        default:
            return kErrorInvalidPrinterCommand;
        }
    } else {
        // The queue is renumbered in one go, so every process sees one order.
        std::vector<qint64> order;
        {
            Statement s(db, "SELECT id FROM jobs WHERE printer=? ORDER BY position");
            s.Bind(1, entry->printer);
            while (s.Step())
                order.push_back(s.Int(0));
            ok = s.Ok();
        }
        std::erase(order, qint64(jobId));
        const qsizetype place
            = qBound<qsizetype>(0, qsizetype(info->position) - 1, qsizetype(order.size()));
        order.insert(order.begin() + place, qint64(jobId));
        for (size_t i = 0; ok && i < order.size(); ++i) {
            Statement u(db, "UPDATE jobs SET position=? WHERE id=?");
            u.Bind(1, qint64(i + 1)).Bind(2, order[i]);
            ok = u.Run();
        }
        if (ok) {
            Statement u(
                db, "UPDATE jobs SET priority=?, document=?, user=?, statustext=? WHERE id=?");
            u.Bind(1, qint64(info->priority))
                .Bind(2, info->document)
                .Bind(3, info->userName)
                .Bind(4, info->statusText)
                .Bind(5, qint64(jobId));
            ok = u.Run();
        }
    }
    if (!ok || tx.Commit() != SQLITE_OK)
        return kErrorCantWrite;
    RemoveFiles(spoolFiles);
    return kErrorSuccess;
}

std::int32_t StartDocPrinter(PrinterHandle handle, const QString& documentName,
    const QString& datatype, std::uint32_t* jobId)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (entry->docJob != 0)
        return kErrorInvalidPrinterState;
    const QByteArray sql = QByteArray("SELECT ") + kPrinterColumns + " FROM printers WHERE id=?";
    PrinterInfo2 printer;
    {
        Statement s(db, sql.constData());
        s.Bind(1, entry->printer);
        if (!s.Step())
            return kErrorPrinterDeleted;
        printer = PrinterFromRow(s);
    }
    if (!datatype.isEmpty() && datatype != printer.datatype)
        return kErrorInvalidDatatype;
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return kErrorCantWrite;
    Statement s(db,
        "INSERT INTO jobs(printer, position, machine, user, document, notify, datatype, "
        "processor, parameters, driver, devmode, statustext, status, priority, starttime, "
        "untiltime, pages, size, submitted, printed, spool, printedfor) VALUES(?, (SELECT "
        "coalesce(max(position), 0) + 1 FROM jobs WHERE printer=?), ?,?,?,?,?,?,?,?,?,'',?,?,?,"
        "?,0,0,?,0,'',?)");
    s.Bind(1, entry->printer)
        .Bind(2, entry->printer)
        .Bind(3, MachineName())
        .Bind(4, UserName())
        .Bind(5, documentName)
        .Bind(6, UserName())
        .Bind(7, printer.datatype)
        .Bind(8, printer.printProcessor)
        .Bind(9, printer.parameters)
        .Bind(10, printer.driverName)
        .Bind(11, printer.devMode)
        .Bind(12, qint64(kJobStatusSpooling))
        .Bind(13, qint64(printer.defaultPriority))
        .Bind(14, qint64(printer.startTime))
        .Bind(15, qint64(printer.untilTime))
        .Bind(16, QDateTime::currentMSecsSinceEpoch())
        .Bind(17, PrintingFor());
    if (!s.Run())
        return kErrorCantWrite;
    const qint64 id = sqlite3_last_insert_rowid(db);
    const QString spool = SpoolFileFor(id);
    Statement u(db, "UPDATE jobs SET spool=? WHERE id=?");
    u.Bind(1, spool).Bind(2, id);
    u.Step();
    auto file = std::make_unique<QFile>(spool);
    if (!u.Ok() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return kErrorCantWrite;
    if (tx.Commit() != SQLITE_OK) {
        file->remove();
        return kErrorCantWrite;
    }
    entry->docJob = id;
    entry->spool = std::move(file);
    *jobId = std::uint32_t(id);
    return kErrorSuccess;
}

std::int32_t StartPagePrinter(PrinterHandle handle)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    const auto it = state.handles.find(handle);
    if (it == state.handles.end())
        return kErrorInvalidHandle;
    return it->second.docJob == 0 ? kErrorSplNoStartDoc : kErrorSuccess;
}

std::int32_t EndPagePrinter(PrinterHandle handle)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (entry->docJob == 0)
        return kErrorSplNoStartDoc;
    const UnsyncedUpdate unsynced(db);
    Statement u(db, "UPDATE jobs SET pages=pages+1 WHERE id=?");
    u.Bind(1, entry->docJob);
    return u.Run() ? kErrorSuccess : kErrorCantWrite;
}

std::int32_t WritePrinter(PrinterHandle handle, const QByteArray& bytes)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (entry->docJob == 0)
        return kErrorSplNoStartDoc;
    const qint64 before = entry->spool->size();
    if (entry->spool->write(bytes) != bytes.size() || !entry->spool->flush()) {
        // A short write would leave a record cut in two; take it back.
        entry->spool->resize(before);
        entry->spool->seek(before);
        return kErrorDiskFull;
    }
    const UnsyncedUpdate unsynced(db);
    Statement u(db, "UPDATE jobs SET size=? WHERE id=?");
    u.Bind(1, entry->spool->size()).Bind(2, entry->docJob);
    return u.Run() ? kErrorSuccess : kErrorCantWrite;
}

std::int32_t EndDocPrinter(PrinterHandle handle)
{
    QString command;
    // A job of a printer of the machine, handed to CUPS once it is complete.
    qint64 handedJob = 0;
    QString destination;
    QString title;
    QString spoolPath;
    int copies = 1;
    {
        auto held = HoldHandle(handle);
        if (!held)
            return held.error();
        auto& [lock, db, entry] = *held;
        if (entry->docJob == 0)
            return kErrorSplNoStartDoc;
        // The job is complete only once its pages are on the disk: a program that reports
        // the print as done (a queue of the machine handing a job over) must not lose it.
        if (!entry->spool->flush() || ::fsync(entry->spool->handle()) != 0)
            return kErrorDiskFull;
        entry->spool->close();
        entry->spool.reset();
        Statement u(db, "UPDATE jobs SET status=status&~8 WHERE id=?");
        u.Bind(1, entry->docJob);
        u.Step();
        const qint64 job = entry->docJob;
        entry->docJob = 0;
        if (!u.Ok())
            return kErrorCantWrite;
        if (PrinterKind(db, entry->printer) != kOwnPrinter) {
            Statement j(db,
                "SELECT printers.name, jobs.document, jobs.devmode, jobs.spool FROM jobs JOIN "
                "printers ON printers.id=jobs.printer WHERE jobs.id=?");
            j.Bind(1, job);
            if (!j.Step())
                return kErrorCantWrite;
            handedJob = job;
            destination = j.Text(0);
            title = j.Text(1);
            const DevMode mode = DevMode::FromBytes(j.Blob(2));
            if ((mode.fields & kDmCopies) && mode.copies > 0)
                copies = mode.copies;
            spoolPath = j.Text(3);
        }
        Statement p(db,
            "SELECT processors.command FROM printers JOIN processors ON "
            "processors.fold=upper(printers.processor) WHERE printers.id=? AND "
            "(printers.status & 1)=0");
        p.Bind(1, entry->printer);
        if (handedJob == 0 && p.Step())
            command = p.Text(0);
    }
    if (handedJob != 0)
        return HandToMachinePrinter(handedJob, destination, title, copies, spoolPath);
    if (!command.isEmpty()) {
        // The print processor takes whatever job is oldest, maybe another program's: it runs
        // to its end even when the program that printed this job ends first.
        process::StartOptions options;
        options.endWithRun = false;
        ProcessId pid = 0;
        const std::int32_t error = process::StartCommandLine(command, options, &pid);
        if (error != kErrorSuccess)
            qWarning("spooler: the print processor's program \"%s\" cannot be started (error "
                     "%d); the job stays queued",
                qUtf8Printable(command), error);
    }
    return kErrorSuccess;
}

std::int32_t AbortPrinter(PrinterHandle handle)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    const auto it = state.handles.find(handle);
    if (it == state.handles.end())
        return kErrorInvalidHandle;
    OpenHandle& entry = it->second;
    if (entry.docJob == 0)
        return kErrorSplNoStartDoc;
    QStringList spoolFiles;
    if (entry.spool) {
        spoolFiles.append(entry.spool->fileName());
        entry.spool->close();
        entry.spool.reset();
    }
    sqlite3* db = Db(state);
    if (db && state.dbPath == entry.dbPath) {
        SqliteWriteTransaction tx(db);
        if (tx.Ok() && DeleteJobRows(db, "id=?", entry.docJob, &spoolFiles))
            tx.Commit();
    }
    entry.docJob = 0;
    RemoveFiles(spoolFiles);
    return kErrorSuccess;
}

std::int32_t GetSpoolFilePath(PrinterHandle handle, std::uint32_t jobId, QString* path)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    Statement s(db, "SELECT spool FROM jobs WHERE printer=? AND id=?");
    s.Bind(1, entry->printer).Bind(2, qint64(jobId));
    if (!s.Step())
        return kErrorInvalidParameter;
    *path = s.Text(0);
    return kErrorSuccess;
}

std::int32_t AddPrintProcessor(const QString& name, const QString& commandLine)
{
    if (name.isEmpty())
        return kErrorInvalidParameter;
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    Statement s(db, "INSERT OR REPLACE INTO processors(fold, name, command) VALUES(?,?,?)");
    s.Bind(1, name.toUpper()).Bind(2, name).Bind(3, commandLine);
    return s.Run() ? kErrorSuccess : kErrorCantWrite;
}

std::int32_t GetPrintProcessorCommand(const QString& name, QString* commandLine)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    Statement s(db, "SELECT command FROM processors WHERE fold=?");
    s.Bind(1, name.toUpper());
    if (!s.Step())
        return kErrorUnknownPrintProcessor;
    *commandLine = s.Text(0);
    return kErrorSuccess;
}

std::uint32_t GetProfileString(const QString& section, const QString& key,
    const QString& defaultText, QString* text, std::uint32_t bufferChars)
{
    text->clear();
    if (bufferChars == 0)
        return 0;
    // The key list or the value, before it is cut to the buffer.
    QStringList keys;
    QString value = defaultText;
    bool isList = key.isEmpty();
    const QStringList printers = EnumPrinterNames();
    if (section.compare(u"PrinterPorts", Qt::CaseInsensitive) == 0) {
        for (const QString& name : printers) {
            if (isList) {
                keys.append(name);
            } else if (name.compare(key, Qt::CaseInsensitive) == 0) {
                PrinterHandle handle = 0;
                PrinterInfo2 info;
                if (OpenPrinter(name, 0, &handle) == kErrorSuccess) {
                    if (GetPrinter(handle, &info) == kErrorSuccess)
                        value = u"winspool," + info.portName + u",15,45";
                    ClosePrinter(handle);
                }
            }
        }
    } else if (section.compare(u"Windows", Qt::CaseInsensitive) == 0) {
        QString name;
        if (GetDefaultPrinter(&name) == kErrorSuccess) {
            if (isList) {
                keys.append(QStringLiteral("device"));
            } else if (key.compare(u"device", Qt::CaseInsensitive) == 0) {
                PrinterHandle handle = 0;
                PrinterInfo2 info;
                if (OpenPrinter(name, 0, &handle) == kErrorSuccess) {
                    if (GetPrinter(handle, &info) == kErrorSuccess)
                        value = name + u",winspool," + info.portName;
                    ClosePrinter(handle);
                }
            }
        }
    }
    if (isList) {
        QString list;
        for (const QString& k : keys)
            list += k + QChar(0);
        // The system cuts a list that does not fit and ends it with two NULs.
        if (list.size() + 1 > qsizetype(bufferChars)) {
            if (bufferChars < 2) {
                return 0;
            }
            *text = list.left(bufferChars - 2) + QChar(0);
            return bufferChars - 2;
        }
        *text = list;
        return std::uint32_t(list.size());
    }
    if (value.size() + 1 > qsizetype(bufferChars)) {
        *text = value.left(bufferChars - 1);
        return bufferChars - 1;
    }
    *text = value;
    return std::uint32_t(value.size());
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value)
{
    if (section.compare(u"Windows", Qt::CaseInsensitive) != 0
        || key.compare(u"device", Qt::CaseInsensitive) != 0)
        return false;
    return SetDefaultPrinter(value.section(u',', 0, 0)) == kErrorSuccess;
}

QString SystemMessage(std::int32_t code)
{
    static const std::map<std::int32_t, const char*> kMessages {
        { 0, "The operation completed successfully." },
        { 2, "The system cannot find the file specified." },
        { 13, "The data is invalid." },
        { 5, "Access is denied." },
        { 6, "The handle is invalid." },
        { 8, "Not enough memory resources are available to process this command." },
        { 14, "Not enough storage is available to complete this operation." },
        { 87, "The parameter is incorrect." },
        { 112, "There is not enough space on the disk." },
        { 122, "The data area passed to a system call is too small." },
        { 124, "The system call level is not correct." },
        { 1798, "The print processor is unknown." },
        { 1801, "The printer name is invalid." },
        { 1802, "The printer already exists." },
        { 1803, "The printer command is invalid." },
        { 1804, "The specified datatype is invalid." },
        { 1905, "The printer has been deleted." },
        { 1906, "The state of the printer is invalid." },
        { 1460, "This operation returned because the timeout period expired." },
        { 1722, "The RPC server is unavailable." },
        { 3003, "A StartDocPrinter call was not issued." },
        { 3005, "The specified print processor has already been installed." },
        { std::int32_t(0x80004001), "Not implemented" },
        { std::int32_t(0x80004002), "No such interface supported" },
        { std::int32_t(0x80004003), "Invalid pointer" },
        { std::int32_t(0x80004005), "Unspecified error" },
        { std::int32_t(0x80040154), "Class not registered" },
    };
    // An HRESULT made from a system error code carries that code's text.
    if ((std::uint32_t(code) & 0xFFFF0000u) == 0x80070000u)
        code = std::int32_t(std::uint32_t(code) & 0xFFFFu);
    const auto it = kMessages.find(code);
    return it == kMessages.end() ? QString() : QString::fromUtf8(it->second) + u"\r\n";
}

} // namespace platform::print
