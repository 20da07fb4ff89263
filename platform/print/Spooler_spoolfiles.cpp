// The spooler's spool files: a document written into its job's file, page by page.
#include "platform/core/SqliteStatement.h"
#include "platform/core/WinError.h"
#include "platform/print/DevMode.h"
#include "platform/print/Spooler.h"
#include "platform/print/Spooler_db.h"
#include "platform/process/Process.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace platform::print {

using namespace spooler;

namespace {

struct flock WholeFile(short type)
{
    struct flock range { };
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

} // namespace

namespace spooler {

bool SpoolFileInUse(const QString& path)
{
    // Opened for reading only: a close after a write wakes the waiters of WatchJobs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != ENOENT;
    struct flock range = WholeFile(F_WRLCK);
    const bool looked = ::fcntl(fd, F_OFD_GETLK, &range) == 0;
    ::close(fd);
    return !looked || range.l_type != F_UNLCK;
}

// Makes the spool file of a new document, held (a lock that belongs to this open file and ends
// with the process) from the moment it has its name: a file nobody holds is one whose writer
// ended, and RemoveAbandonedJobs takes it with its job, or alone when the writer ended before
// its job was committed. The descriptor, or -1 with errno.
int CreateHeldSpoolFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct flock range = WholeFile(F_WRLCK);
    // A name left by an earlier database's job of the same number is stale.
    const auto place = [&](int fd) {
        for (int tries = 0; tries < 2; ++tries) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW)
                == 0)
                return true;
            if (errno != EEXIST || ::unlink(name.constData()) != 0)
                return false;
        }
        return false;
    };
    const int unnamed = ::open(QFile::encodeName(QFileInfo(path).path()).constData(),
        O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        if (::fcntl(unnamed, F_OFD_SETLK, &range) == 0 && place(unnamed))
            return unnamed;
        const int error = errno;
        ::close(unnamed);
        errno = error;
        return -1;
    }
    // A file system without unnamed files: held a moment after it has its name.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(name.constData());
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace spooler

std::int32_t StartDocPrinter(PrinterHandle handle, const QString& documentName,
    const QString& datatype, std::uint32_t* jobId)
{
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    if (entry->docJob != 0)
        return kErrorInvalidPrinterState;
    PrinterInfo2 printer;
    if (const std::int32_t error = ReadPrinterRow(db, entry->printer, &printer))
        return error;
    if (!datatype.isEmpty() && datatype != printer.datatype)
        return kErrorInvalidDatatype;
    // The log copied into the database first, so this job's row and its removal are written
    // from the log's start, into room the log file has: a print aborted on a full disk can
    // still take its job away.
    (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return WriteError(db, tx.Rc());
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
        return WriteError(db, s.Rc());
    const qint64 id = sqlite3_last_insert_rowid(db);
    const QString spool = SpoolFileFor(id);
    Statement u(db, "UPDATE jobs SET spool=? WHERE id=?");
    u.Bind(1, spool).Bind(2, id);
    u.Step();
    if (!u.Ok())
        return WriteError(db, u.Rc());
    auto file = std::make_unique<QFile>();
    const int fd = CreateHeldSpoolFile(spool);
    if (fd < 0) {
        const int cause = errno;
        qWarning("spooler: the spool file %s cannot be made and held (%s); the document is not "
                 "started",
            qUtf8Printable(spool), qUtf8Printable(qt_error_string(cause)));
        return cause == ENOSPC || cause == EDQUOT
            ? kErrorDiskFull
            : Refused(u"the spool file " + spool + u" cannot be made: " + qt_error_string(cause));
    }
    // Removed by its path: a file opened by its descriptor has no name to remove it by.
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(spool);
        return Refused(u"the spool file " + spool + u" cannot be opened: " + file->errorString());
    }
    if (const int committed = tx.Commit(); committed != SQLITE_OK) {
        file.reset();
        QFile::remove(spool);
        return WriteError(db, committed);
    }
    entry->docJob = id;
    entry->spool = std::move(file);
    entry->spoolPath = spool;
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
    return u.Run() ? kErrorSuccess : WriteError(db, u.Rc());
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
    return u.Run() ? kErrorSuccess : WriteError(db, u.Rc());
}

std::int32_t EndDocPrinter(PrinterHandle handle)
{
    HandOverFailureText().clear();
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
        // The job is complete before its file is let go: a job seen spooling with nobody
        // holding its file is one whose program ended.
        Statement u(db, "UPDATE jobs SET status=status&~8 WHERE id=?");
        u.Bind(1, entry->docJob);
        u.Step();
        entry->spool->close();
        entry->spool.reset();
        const qint64 job = entry->docJob;
        entry->docJob = 0;
        if (!u.Ok())
            return WriteError(db, u.Rc());
        if (PrinterKind(db, entry->printer) != kOwnPrinter) {
            Statement j(db,
                "SELECT printers.name, jobs.document, jobs.devmode, jobs.spool FROM jobs JOIN "
                "printers ON printers.id=jobs.printer WHERE jobs.id=?");
            j.Bind(1, job);
            if (!j.Step())
                return j.Rc() == SQLITE_OK
                    ? Refused(QStringLiteral("the job's record is gone from the print spooler's "
                                             "store"))
                    : WriteError(db, j.Rc());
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
    sqlite3* db = Db(state);
    if (db && state.dbPath == entry.dbPath) {
        const auto removeJob = [&]() -> std::int32_t {
            SqliteWriteTransaction tx(db);
            if (!tx.Ok())
                return WriteError(db, tx.Rc());
            if (!DeleteJobRows(db, "id=?", entry.docJob, &spoolFiles))
                return WriteError(db, sqlite3_errcode(db));
            const int committed = tx.Commit();
            return committed == SQLITE_OK ? kErrorSuccess : WriteError(db, committed);
        };
        // A print aborted for a full disk: its job must go all the same, or every wait for the
        // fax printer's queue would wait for it. The log is written from its start again.
        if (removeJob() == kErrorDiskFull && MakeLogRoom(db))
            (void)removeJob();
    }
    // Let go only once the job is gone, as EndDocPrinter does. The file goes even when its row
    // could not (a full disk): the job is then one left spooling by its program, which the
    // next look at the queue removes, and no file of it stays behind.
    if (entry.spool) {
        spoolFiles.append(entry.spoolPath);
        entry.spool->close();
        entry.spool.reset();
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

} // namespace platform::print
