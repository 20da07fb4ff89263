// The spooler's printers: its own and the machine's CUPS destinations, the default printer
// and the print processors.
#include "platform/core/SqliteStatement.h"
#include "platform/core/WinError.h"
#include "platform/core/WindowsVersion.h"
#include "platform/log/Log.h"
#include "platform/print/CupsClient.h"
#include "platform/print/DevMode.h"
#include "platform/print/Spooler.h"
#include "platform/print/Spooler_db.h"

#include <functional>
#include <map>
#include <mutex>
#include <sqlite3.h>

namespace platform::print {

using namespace spooler;

namespace spooler {

// A CUPS state reason ("media-empty-error") as the printer status bit that says the same.
std::uint32_t StatusOfReason(QString reason)
{
    // The suffixes come off before the lookup, so one table entry covers a reason at every
    // severity. "media-empty-error" becomes "media-empty" and gives 0x10, and "toner-low-warning"
    // becomes "toner-low" and gives 0x20000.
    for (const char16_t* suffix : { u"-error", u"-warning", u"-report" })
        if (reason.endsWith(QStringView(suffix)))
            reason.chop(QStringView(suffix).size());
    // Built once, on the first call. Keys must be written without a severity suffix, as the loop
    // above has already removed it, and the match is exact and case-sensitive. Several reasons may
    // share a bit.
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
    // A reason the table does not know gives 0, which changes nothing when the caller ORs it into
    // a status.
    return it == kBits.end() ? 0 : it->second;
}

// Builds the record in memory only. SyncMachinePrinters decides which of its fields reach the
// database: all those set here for a new printer, fewer for a known one.
PrinterInfo2 MachinePrinterRecord(const cups::Destination& d)
{
    PrinterInfo2 p;
    p.printerName = d.name;
    p.portName = d.deviceUri;
    p.driverName = d.makeAndModel;
    p.comment = d.info;
    p.location = d.location;
    // These two are stored only when the printer is first added; later syncs leave the row's own
    // values alone.
    p.printProcessor = QString::fromUtf16(kDefaultPrintProcessor);
    p.datatype = QString::fromUtf16(kDatatypeEmf);
    // Either the network or the local bit is set, never both; the shared bit is independent of
    // them.
    p.attributes = kPrinterAttributeQueued
        | (d.remote ? kPrinterAttributeNetwork : kPrinterAttributeLocal)
        | (d.shared ? kPrinterAttributeShared : 0);
    if (d.state == 5)
        p.status |= kPrinterStatusPaused;
    else if (d.state == 4)
        p.status |= 0x400; // printing
    // Status bits add up instead of replacing each other. A destination in neither state above
    // that refuses jobs and reports "media-empty-error" and "door-open" ends as 0x2 | 0x10 |
    // 0x400000 = 0x400012.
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
void SyncMachinePrinters(sqlite3* db, QString* machineDefault)
{
    // CUPS is asked before the write transaction begins, so a slow scheduler does not keep other
    // processes from writing to the store. No answer must not be taken for an empty list, which
    // would remove every mirrored printer below.
    const auto destinations = cups::ListDestinations();
    if (!destinations)
        return;
    // Additions, updates and removals share one transaction, so another process sees the list
    // either before or after the sync, not halfway through it.
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return;
    // Upper-cased names of the destinations accepted in this pass. A mirrored printer missing from
    // it at the end counts as gone, so a destination skipped below also loses any mirror it had.
    QStringList seen;
    for (const cups::Destination& d : *destinations) {
        if (d.deviceUri.startsWith(QStringView(kFaxQueueScheme), Qt::CaseInsensitive)
            || !ValidPrinterName(d.name))
            continue;
        const PrinterInfo2 record = MachinePrinterRecord(d);
        const qint64 id = FindPrinter(db, d.name);
        // The own printer's name need not go into the seen list, since the clean-up below reads
        // only rows whose cups column is not 0. Skipping here also means that such a destination
        // is not reported as the machine's default.
        if (id != 0 && PrinterKind(db, id) == kOwnPrinter)
            continue;
        // Folded the same way as the fold column, because the clean-up compares the two directly.
        seen.append(d.name.toUpper());
        // Written only when a listed destination is the default, so the caller has to pass in an
        // empty string to tell that there was none.
        if (d.isDefault && machineDefault)
            *machineDefault = d.name;
        if (id == 0) {
            // Starting settings for a printer seen for the first time: one portrait A4 copy at 300
            // by 300. The update branch does not touch devmode, so settings changed later survive
            // each sync.
            DevMode mode;
            mode.deviceName = d.name.toUtf8().left(32);
            // The mask says which members carry a value, so it has to be kept in step with the
            // assignments below.
            mode.fields
                = kDmOrientation | kDmPaperSize | kDmCopies | kDmPrintQuality | kDmYResolution;
            mode.orientation = kDmOrientPortrait;
            mode.paperSize = kDmPaperA4;
            mode.copies = 1;
            mode.printQuality = 300;
            mode.yResolution = 300;
            // The closing 1 in the values is kMachinePrinter. The eleven placeholders skip the
            // columns given as literals, so the bind numbers do not follow the column positions:
            // attributes is the fourteenth column but bind 10.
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
            // Only what CUPS knows is refreshed; devmode, processor, datatype, priorities and
            // times stay as stored. Setting cups back to 1 also lists a vanished printer again
            // once its destination returns, under the same id and with its jobs.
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
        // The rows are gathered first, so that the loop below does not change the table while a
        // statement is still reading it. Printers already marked vanished are included, which is
        // how they get removed once their last job is gone.
        Statement s(db, "SELECT id, fold FROM printers WHERE cups<>0");
        while (s.Step())
            mirrors.emplace_back(s.Int(0), s.Text(1));
    }
    for (const auto& [id, fold] : mirrors) {
        if (seen.contains(fold))
            continue;
        Statement j(db, "SELECT count(*) FROM jobs WHERE printer=?");
        j.Bind(1, id);
        // Every job row counts, whatever its status, so jobs kept as printed also hold on to the
        // printer.
        if (j.Step() && j.Int(0) > 0) {
            Statement u(db, "UPDATE printers SET cups=2, status=? WHERE id=?");
            u.Bind(1, qint64(kPrinterStatusNotAvailable)).Bind(2, id);
            u.Step();
        } else {
            DeletePrinterRow(db, id);
        }
    }
    tx.Commit();
}

// A printer whose row is gone reads as kOwnPrinter. Callers testing for another kind then leave
// CUPS alone, and the read or write that follows has to find out that the printer was deleted.
qint64 PrinterKind(sqlite3* db, qint64 printer)
{
    Statement s(db, "SELECT cups FROM printers WHERE id=?");
    s.Bind(1, printer);
    return s.Step() ? s.Int(0) : kOwnPrinter;
}

} // namespace spooler

// Opens a handle by name. A name already in the store resolves without asking CUPS; only an
// unknown one costs a sync. On failure the handle is left at 0.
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
    // Read after HoldDb, which has settled the connection for the current root, so the path and
    // the printer id belong to the same database.
    entry.dbPath = state.dbPath;
    entry.printer = printer;
    // Windows 95 and 98 have no printer security: every handle may do everything.
    entry.access = GetWindowsVersion().platformId == 1 ? kPrinterAllAccess : desiredAccess;
    *handle = state.next++;
    state.handles.emplace(*handle, std::move(entry));
    return kErrorSuccess;
}

// Looks the handle up in the table itself instead of through HoldHandle, so it can be released
// even when the store cannot be opened.
std::int32_t ClosePrinter(PrinterHandle handle)
{
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    const auto it = state.handles.find(handle);
    if (it == state.handles.end())
        return kErrorInvalidHandle;
    // A document still open is aborted while its handle is in the table, since AbortPrinter is
    // given only the handle. The mutex is recursive, so that call may lock it again on this
    // thread.
    if (it->second.docJob != 0)
        AbortPrinter(handle);
    // Erased by key and not by the iterator, which stays correct even if the abort changed the
    // table.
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
    // The sync above may just have removed this very printer, in which case this reports
    // kErrorPrinterDeleted although the handle itself is still open.
    return ReadPrinterRow(db, entry->printer, info);
}

// A vanished destination still counts as the machine's. A handle that does not resolve, or a
// printer whose row is gone, gives false.
bool IsMachinePrinter(PrinterHandle handle)
{
    auto held = HoldHandle(handle);
    if (!held)
        return false;
    auto& [lock, db, entry] = *held;
    return PrinterKind(db, entry->printer) != kOwnPrinter;
}

// Level 0 carries out a command and ignores info; level 2 writes the record and ignores command.
// Both need a handle opened with administer access.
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
        // The handle holds only the printer's id, while CUPS knows the destination by name.
        Statement name(db, "SELECT name FROM printers WHERE id=?");
        name.Bind(1, entry->printer);
        if (!name.Step())
            return kErrorPrinterDeleted;
        QString detail;
        // Done before the write transaction, so the store is not locked while CUPS answers. If
        // CUPS refuses, the stored status stays as it was; if it agrees, the code below sets the
        // bit as well, and the change shows without waiting for a sync.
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
        return WriteError(db, tx.Rc());
    QStringList spoolFiles;
    if (level == 0) {
        if (command == kPrinterControlPurge) {
            if (!DeleteJobRows(db, "printer=?", entry->printer, &spoolFiles))
                return WriteError(db, sqlite3_extended_errcode(db));
        } else if (command == kPrinterControlPause || command == kPrinterControlResume) {
            // Only the paused bit changes: a status of 0x10 becomes 0x11 on pause and 0x10 again
            // on resume.
            Statement s(db,
                command == kPrinterControlPause
                    ? "UPDATE printers SET status=status|1 WHERE id=?"
                    : "UPDATE printers SET status=status&~1 WHERE id=?");
            s.Bind(1, entry->printer);
            if (!s.Run())
                return WriteError(db, s.Rc());
        } else {
            return kErrorInvalidPrinterCommand;
        }
    } else {
        if (!info)
            return kErrorInvalidParameter;
        if (const std::int32_t error = WritePrinterRow(db, entry->printer, *info))
            return error;
    }
    if (const int committed = tx.Commit(); committed != SQLITE_OK)
        return WriteError(db, committed);
    // Files go only after the commit, because a removal cannot be rolled back: a failed commit
    // would otherwise leave jobs naming missing files. The list is empty unless the command was a
    // purge.
    RemoveFiles(spoolFiles);
    return kErrorSuccess;
}

// Reads, changes and writes the record inside one write transaction, so a change another process
// makes to the same printer cannot be lost between the read and the write. The callback runs with
// the spooler's lock and that transaction held, so it should be quick.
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
        return WriteError(db, tx.Rc());
    PrinterInfo2 info;
    if (const std::int32_t error = ReadPrinterRow(db, entry->printer, &info))
        return error;
    change(info);
    if (const std::int32_t error = WritePrinterRow(db, entry->printer, info))
        return error;
    const int committed = tx.Commit();
    return committed == SQLITE_OK ? kErrorSuccess : WriteError(db, committed);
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
        return WriteError(db, tx.Rc());
    // Checked inside the transaction, so two processes cannot both find the name free. Mirrored
    // and vanished CUPS printers hold their names too.
    if (FindPrinter(db, info.printerName) != 0)
        return kErrorPrinterAlreadyExists;
    Statement s(db,
        "INSERT INTO printers(name, fold, server, share, port, driver, comment, location, "
        "devmode, sepfile, processor, datatype, parameters, attributes, priority, defpriority, "
        "starttime, untiltime, status, ppm) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // A copy, so that empty fields can be given defaults without touching the caller's record.
    PrinterInfo2 stored = info;
    if (stored.printProcessor.isEmpty())
        stored.printProcessor = QString::fromUtf16(kDefaultPrintProcessor);
    if (stored.datatype.isEmpty())
        stored.datatype = QString::fromUtf16(kDatatypeEmf);
    s.Bind(1, info.printerName).Bind(2, info.printerName.toUpper()).Bind(3, info.serverName);
    // Fills placeholders 4 to 20, so the column list above from share to ppm has to keep the order
    // in which BindPrinterSettings binds.
    BindPrinterSettings(s, 4, stored);
    if (!s.Run())
        return WriteError(db, s.Rc());
    // The row id is that of the printer just inserted, so no other insert may come between. Being
    // in the same transaction, the printer and its choice as default are stored together or not at
    // all.
    if ((info.attributes & kPrinterAttributeDefault)
        && !StoreDefaultPrinter(db, sqlite3_last_insert_rowid(db)))
        return WriteError(db, sqlite3_extended_errcode(db));
    const int committed = tx.Commit();
    return committed == SQLITE_OK ? kErrorSuccess : WriteError(db, committed);
}

// Jobs are deleted before the printer's row, as DeletePrinterRow expects. A destination CUPS still
// has comes back at the next sync as a new printer with starting settings.
std::int32_t DeletePrinter(const QString& name)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    SqliteWriteTransaction tx(db);
    if (!tx.Ok())
        return WriteError(db, tx.Rc());
    const qint64 printer = FindPrinter(db, name);
    if (printer == 0)
        return kErrorInvalidPrinterName;
    QStringList spoolFiles;
    if (!DeleteJobRows(db, "printer=?", printer, &spoolFiles) || !DeletePrinterRow(db, printer))
        return WriteError(db, sqlite3_extended_errcode(db));
    if (const int committed = tx.Commit(); committed != SQLITE_OK)
        return WriteError(db, committed);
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
    // Vanished printers are left out, although their rows remain while they have jobs. If CUPS did
    // not answer, this lists the printers as last known.
    Statement s(db, "SELECT name FROM printers WHERE cups<>2 ORDER BY id");
    while (s.Step())
        names.append(s.Text(0));
    return names;
}

namespace {

// The setting holds the printer's id, not its name. The join makes a choice whose printer no
// longer exists count as no choice.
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

// Reports only an explicit choice, without the fallback to CUPS that GetDefaultPrinter has.
std::int32_t GetChosenDefaultPrinter(QString* name)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    return ChosenDefault(db, name) ? kErrorSuccess : kErrorFileNotFound;
}

// Succeeds as well when nothing was chosen, since deleting no row is not an error.
std::int32_t ClearDefaultPrinter()
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    Statement d(db, "DELETE FROM settings WHERE name='default'");
    return d.Run() ? kErrorSuccess : WriteError(db, d.Rc());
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
    // Reached only without a choice, so a chosen default is answered without asking CUPS. The
    // result is not stored as a choice, so the default goes on following the one CUPS has.
    SyncMachinePrinters(db, &machineDefault);
    if (machineDefault.isEmpty())
        return kErrorFileNotFound;
    *name = machineDefault;
    return kErrorSuccess;
}

// Unlike OpenPrinter, this does not look at CUPS for an unknown name: a destination must already
// have been synced to be chosen.
std::int32_t SetDefaultPrinter(const QString& name)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    const qint64 printer = FindPrinter(db, name);
    if (printer == 0)
        return kErrorInvalidPrinterName;
    return StoreDefaultPrinter(db, printer) ? kErrorSuccess
                                            : WriteError(db, sqlite3_extended_errcode(db));
}

std::int32_t AddPrintProcessor(const QString& name, const QString& commandLine)
{
    if (name.isEmpty())
        return kErrorInvalidParameter;
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    Statement s(db, "INSERT OR REPLACE INTO processors(fold, name, command) VALUES(?,?,?)");
    // The upper-cased name is what lookups use, so case does not matter there, while the name
    // column keeps the caller's spelling.
    s.Bind(1, name.toUpper()).Bind(2, name).Bind(3, commandLine);
    return s.Run() ? kErrorSuccess : WriteError(db, s.Rc());
}

std::int32_t GetPrintProcessorCommand(const QString& name, QString* commandLine)
{
    auto [lock, db] = HoldDb();
    if (!db)
        return kErrorAccessDenied;
    Statement s(db, "SELECT command FROM processors WHERE fold=?");
    s.Bind(1, name.toUpper());
    // An unregistered processor leaves the caller's string untouched.
    if (!s.Step())
        return kErrorUnknownPrintProcessor;
    *commandLine = s.Text(0);
    return kErrorSuccess;
}

} // namespace platform::print
