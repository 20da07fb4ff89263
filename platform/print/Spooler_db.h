#pragma once

// What the spooler's files share (Spooler_sqlite.cpp, Spooler_printers.cpp, Spooler_jobs.cpp,
// Spooler_spoolfiles.cpp): the database's lock and connection, the handles, the row readers.
// Private to them; everyone else uses Spooler.h.
#include "platform/core/SqliteLockWait.h"
#include "platform/core/SqliteStatement.h"
#include "platform/print/CupsClient.h"
#include "platform/print/Spooler.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <vector>

namespace platform::print::spooler {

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
    // The spool file's path: a file opened by its descriptor does not know its name.
    QString spoolPath;
};

struct State {
    std::recursive_mutex mutex;
    QString dbPath;
    QByteArray changedPath; // touched after each commit, for the waiters of WatchJobs
    sqlite3* db = nullptr;
    std::map<PrinterHandle, OpenHandle> handles;
    PrinterHandle next = 0x1000;
    // A print program stopped in the middle of its write (kill -STOP), or a database shell left
    // in a transaction, would otherwise cost every call of every print its whole wait.
    platform::SqliteLockWait lockWait { QStringLiteral("the print spooler's store"),
        std::chrono::seconds(15) };
};

// The spooler's lock, held over the connection of the current root (null when it cannot open).
struct HeldDb {
    std::unique_lock<std::recursive_mutex> lock;
    sqlite3* db = nullptr;
};

// The spooler's lock, held over a handle that resolved.
struct HeldHandle {
    std::unique_lock<std::recursive_mutex> lock;
    sqlite3* db = nullptr;
    OpenHandle* entry = nullptr;
};

constexpr const char* kPrinterColumns
    = "name, server, share, port, driver, comment, location, devmode, sepfile, processor, "
      "datatype, parameters, attributes, priority, defpriority, starttime, untiltime, status, "
      "ppm, (SELECT count(*) FROM jobs WHERE jobs.printer=printers.id)";

constexpr const char* kJobColumns
    = "jobs.id, printers.name, machine, user, document, notify, jobs.datatype, jobs.processor, "
      "jobs.parameters, jobs.driver, jobs.devmode, statustext, jobs.status, jobs.priority, "
      "jobs.starttime, jobs.untiltime, pages, size, submitted, printed, "
      "(SELECT count(*) FROM jobs AS j WHERE j.printer=jobs.printer AND "
      "j.position<=jobs.position), "
      "jobs.printedfor";

State& TheState();
QString SpoolRoot();
QString SpoolFileFor(qint64 jobId);
// The connection of the current root; reopened when a test switches roots.
sqlite3* Db(State& state);
bool ValidPrinterName(const QString& name);
qint64 FindPrinter(sqlite3* db, const QString& name);
// Resolves a handle; on success *db and *entry are set.
std::int32_t Resolve(State& state, PrinterHandle handle, sqlite3** db, OpenHandle** entry);
HeldDb HoldDb();
std::expected<HeldHandle, std::int32_t> HoldHandle(PrinterHandle handle);
PrinterInfo2 PrinterFromRow(const Statement& s);
// The printer's level-2 record; kErrorPrinterDeleted when its row is gone.
std::int32_t ReadPrinterRow(sqlite3* db, qint64 printer, PrinterInfo2* info);
Statement& BindPrinterSettings(Statement& s, int first, const PrinterInfo2& info);
bool StoreDefaultPrinter(sqlite3* db, qint64 printer);
// Removes a printer's row, and the choice of it as the default, inside the caller's
// transaction (its jobs are the caller's to remove first).
bool DeletePrinterRow(sqlite3* db, qint64 printer);
// Writes a level-2 record inside the caller's transaction (name, server and job count stay).
std::int32_t WritePrinterRow(sqlite3* db, qint64 printer, const PrinterInfo2& info);
JobInfo2 JobFromRow(const Statement& s);
JobInfo1 Level1(const JobInfo2& j);
std::int32_t ListJobs(
    PrinterHandle handle, std::uint32_t first, std::uint32_t count, std::vector<JobInfo2>* jobs);
std::int32_t FindJob(sqlite3* db, qint64 printer, std::uint32_t jobId, JobInfo2* job);
// Removes jobs inside the caller's transaction; their spool files go after the commit.
bool DeleteJobRows(sqlite3* db, const char* where, qint64 value, QStringList* spoolFiles);
void RemoveFiles(const QStringList& files);
// The error of a write the database refused (its code rc): 112 when the disk has no room for
// it (the log cannot grow), else 1013; why is noted for StoreFailure.
std::int32_t WriteError(sqlite3* db, int rc);
// A call the store cannot serve for another reason than the database's: 1013, and why (noted
// for StoreFailure).
std::int32_t Refused(const QString& why);
// Copies the log into the database and lets the next write start the log from its beginning,
// in the room the log file has already: on a full disk a delete can then be written. False
// when the log could not be copied (a reader still needs it, or the database cannot grow).
bool MakeLogRoom(sqlite3* db);
QString MachineName();
QString UserName();

// Spooler_printers.cpp
std::uint32_t StatusOfReason(QString reason);
PrinterInfo2 MachinePrinterRecord(const cups::Destination& d);
// Makes the machine's CUPS destinations printers of the spooler, as they are now.
void SyncMachinePrinters(sqlite3* db, QString* machineDefault = nullptr);
qint64 PrinterKind(sqlite3* db, qint64 printer);

// Spooler_spoolfiles.cpp
// Whether a live process spools into the file: the process that writes a document holds a
// lock on its spool file from StartDocPrinter until the document ends (or the process does).
// True when it cannot be told.
bool SpoolFileInUse(const QString& path);
int CreateHeldSpoolFile(const QString& path);

// Spooler_jobs.cpp
void RemoveOldPrintedJobs(sqlite3* db, qint64 printer);
void FollowHandedJobs(sqlite3* db, qint64 printer);
std::expected<QByteArray, QString> JobDocument(const QString& spoolPath);
std::int32_t HandToMachinePrinter(qint64 job, const QString& destination, const QString& title,
    int copies, const QString& spoolPath);
// This thread's HandOverFailure, which each EndDocPrinter sets anew.
QString& HandOverFailureText();

} // namespace platform::print::spooler
