// The print spooler's calls over one SQLite database: printers, jobs and their queue, and the
// machine's CUPS destinations with the jobs handed to them. This file holds the database, its
// lock and the row readers that every call shares (Spooler_db.h), and the profile and message
// calls; the printers are in Spooler_printers.cpp, the jobs in Spooler_jobs.cpp and the spool
// files of documents in Spooler_spoolfiles.cpp. CUPS itself is CupsClient's.
#include "platform/print/Spooler.h"

#include "platform/core/FileLock.h"
#include "platform/core/SqliteLockWait.h"
#include "platform/core/SqliteStatement.h"
#include "platform/core/ThreadState.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler_db.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::print {

namespace spooler {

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

// Columns added since the first layout: (table, column, definition).
constexpr const char* kAddedColumns[][3] = {
    { "printers", "cups", "INTEGER NOT NULL DEFAULT 0" },
    { "jobs", "cupsjob", "INTEGER NOT NULL DEFAULT 0" },
    { "jobs", "printedfor", "TEXT NOT NULL DEFAULT ''" },
};

// SQLite's own default for checkpointing the log.
constexpr int kAutoCheckpointPages = 1000;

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
    return SpoolFilesFolder() + QStringLiteral("/%1.SPL").arg(jobId, 5, 10, QLatin1Char('0'));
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
    // processes that open it at once take turns here. Past a turn's holder that is stopped,
    // which would hold every print for ever, the open goes on (only a new database needs it).
    std::optional<platform::FileLock> setupLock(std::in_place, path + u".lock",
        platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::WhileHolderRuns);
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        state.lockWait.Attach(handle, path);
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
    setupLock.reset();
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

HeldDb HoldDb()
{
    State& state = TheState();
    std::unique_lock lock(state.mutex);
    sqlite3* db = Db(state);
    return { std::move(lock), db };
}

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

std::int32_t ReadPrinterRow(sqlite3* db, qint64 printer, PrinterInfo2* info)
{
    const QByteArray sql = QByteArray("SELECT ") + kPrinterColumns + " FROM printers WHERE id=?";
    Statement s(db, sql.constData());
    s.Bind(1, printer);
    if (!s.Step())
        return kErrorPrinterDeleted;
    *info = PrinterFromRow(s);
    return kErrorSuccess;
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

bool DeletePrinterRow(sqlite3* db, qint64 printer)
{
    Statement s(db, "DELETE FROM printers WHERE id=?");
    s.Bind(1, printer);
    s.Step();
    Statement d(db, "DELETE FROM settings WHERE name='default' AND value=?");
    d.Bind(1, QString::number(printer));
    d.Step();
    return s.Ok() && d.Ok();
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
        return WriteError(db, s.Rc());
    if ((info.attributes & kPrinterAttributeDefault) && !StoreDefaultPrinter(db, printer))
        return WriteError(db, sqlite3_extended_errcode(db));
    return kErrorSuccess;
}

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

// Why the store refused the last call of this thread that it refused (StoreFailure).
struct Refusal {
    QString text;
};

QString& RefusalText()
{
    return platform::ThreadState<Refusal>().text;
}

std::int32_t Refused(const QString& why)
{
    RefusalText() = why;
    return kErrorCantWrite;
}

std::int32_t WriteError(sqlite3* db, int rc)
{
    // Taken whatever the failure, so a later one is not given this one's holder.
    const QString held = platform::SqliteLockWait::TakeFailure(db);
    const int cause = db ? sqlite3_system_errno(db) : 0;
    if ((rc & 0xff) == SQLITE_FULL
        || ((rc & 0xff) == SQLITE_IOERR && (cause == ENOSPC || cause == EDQUOT))) {
        RefusalText() = QString::fromLocal8Bit(std::strerror(ENOSPC));
        return kErrorDiskFull;
    }
    if ((rc & 0xff) == SQLITE_BUSY)
        return Refused(held.isEmpty()
                ? QStringLiteral("the print spooler's store is locked by another program")
                : held);
    return Refused(
        u"the print spooler's store cannot be written: " + QString::fromUtf8(sqlite3_errstr(rc)));
}

bool MakeLogRoom(sqlite3* db)
{
    return db
        && sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr)
        == SQLITE_OK;
}

void RemoveFiles(const QStringList& files)
{
    // A job aborted before its document started has no spool file yet.
    for (const QString& file : files)
        if (!file.isEmpty())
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

} // namespace spooler

QString StoreFailure()
{
    return spooler::RefusalText();
}

std::chrono::milliseconds SetStoreLockWait(std::chrono::milliseconds wait)
{
    spooler::State& state = spooler::TheState();
    std::lock_guard lock(state.mutex);
    const auto previous = state.lockWait.Bound();
    state.lockWait.SetBound(wait);
    return previous;
}

QString SpoolFilesFolder()
{
    const QString folder = spooler::SpoolRoot() + u"/PRINTERS";
    QDir().mkpath(folder);
    return folder;
}

using namespace spooler;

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
