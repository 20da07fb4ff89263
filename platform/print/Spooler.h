#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/// The print spooler the suite's code is written against: printers with their level-2
/// records and default device modes, the default printer, jobs with their spool files, and the
/// print processors that run after a job has been spooled. Everything lives in the world
/// root's spool folder (one SQLite database and the jobs' spool files), so every process of
/// the user sees the same printers and queues, and several may print and delete at once.
/// Every call returns a Windows error code (0 on success) and changes nothing on failure.
namespace platform {
class ChangeWatch;
}

namespace platform::print {

// Access rights asked of OpenPrinter.
constexpr std::uint32_t kPrinterAccessAdminister = 0x4;
constexpr std::uint32_t kPrinterAccessUse = 0x8;
constexpr std::uint32_t kStandardRightsRequired = 0xF0000;
constexpr std::uint32_t kPrinterAllAccess = 0xF000C;

// Printer attributes.
constexpr std::uint32_t kPrinterAttributeQueued = 0x1;
constexpr std::uint32_t kPrinterAttributeDirect = 0x2;
constexpr std::uint32_t kPrinterAttributeDefault = 0x4;
constexpr std::uint32_t kPrinterAttributeShared = 0x8;
constexpr std::uint32_t kPrinterAttributeNetwork = 0x10;
constexpr std::uint32_t kPrinterAttributeLocal = 0x40;
constexpr std::uint32_t kPrinterAttributeDoCompleteFirst = 0x200;

// Printer status bits the spooler itself sets; the others are kept as they are stored.
constexpr std::uint32_t kPrinterStatusPaused = 0x1;
/// A printer of the machine that CUPS no longer has, kept (unlisted) while jobs of it are
/// queued.
constexpr std::uint32_t kPrinterStatusNotAvailable = 0x1000;

// Printer control commands.
constexpr std::uint32_t kPrinterControlPause = 1;
constexpr std::uint32_t kPrinterControlResume = 2;
constexpr std::uint32_t kPrinterControlPurge = 3;

// Job status bits.
constexpr std::uint32_t kJobStatusPaused = 0x1;
constexpr std::uint32_t kJobStatusError = 0x2;
constexpr std::uint32_t kJobStatusDeleting = 0x4;
constexpr std::uint32_t kJobStatusSpooling = 0x8;
constexpr std::uint32_t kJobStatusPrinting = 0x10;
constexpr std::uint32_t kJobStatusOffline = 0x20;
constexpr std::uint32_t kJobStatusPaperOut = 0x40;
constexpr std::uint32_t kJobStatusPrinted = 0x80;
constexpr std::uint32_t kJobStatusDeleted = 0x100;
constexpr std::uint32_t kJobStatusBlockedDevq = 0x200;
constexpr std::uint32_t kJobStatusUserIntervention = 0x400;
constexpr std::uint32_t kJobStatusRestart = 0x800;

// Job control commands.
constexpr std::uint32_t kJobControlPause = 1;
constexpr std::uint32_t kJobControlResume = 2;
constexpr std::uint32_t kJobControlCancel = 3;
constexpr std::uint32_t kJobControlRestart = 4;
constexpr std::uint32_t kJobControlDelete = 5;

// The spooler's error codes, with their Windows values.
constexpr std::int32_t kErrorInvalidData = 13;
constexpr std::int32_t kErrorInsufficientBuffer = 122;
constexpr std::int32_t kErrorInvalidLevel = 124;
constexpr std::int32_t kErrorInvalidPrinterName = 1801;
constexpr std::int32_t kErrorPrinterAlreadyExists = 1802;
constexpr std::int32_t kErrorInvalidPrinterCommand = 1803;
constexpr std::int32_t kErrorInvalidDatatype = 1804;
constexpr std::int32_t kErrorPrinterDeleted = 1905;
constexpr std::int32_t kErrorInvalidPrinterState = 1906;
constexpr std::int32_t kErrorSplNoStartDoc = 3003;
constexpr std::int32_t kErrorPrintProcessorAlreadyInstalled = 3005;
constexpr std::int32_t kErrorUnknownPrintProcessor = 1798;

/// The longest printer name accepted.
constexpr int kMaxPrinterNameLength = 220;

/// The data type every program of the suite spools in, and the print processor used when a
/// printer names none.
inline constexpr char16_t kDatatypeEmf[] = u"NT EMF 1.008";
inline constexpr char16_t kDefaultPrintProcessor[] = u"winprint";

/// A printer's level-2 record. devMode holds the ANSI device mode's bytes (see DevMode);
/// empty means none. jobs is read-only: the number of jobs in the printer's queue.
struct PrinterInfo2 {
    QString serverName;
    QString printerName;
    QString shareName;
    QString portName;
    QString driverName;
    QString comment;
    QString location;
    QByteArray devMode;
    QString sepFile;
    QString printProcessor;
    QString datatype;
    QString parameters;
    std::uint32_t attributes = 0;
    std::uint32_t priority = 0;
    std::uint32_t defaultPriority = 0;
    std::uint32_t startTime = 0;
    std::uint32_t untilTime = 0;
    std::uint32_t status = 0;
    std::uint32_t jobs = 0;
    std::uint32_t averagePpm = 0;
};

/// A job's level-1 record. Through SetJob level 1 a caller may change position, priority,
/// document, user name and status text.
struct JobInfo1 {
    std::uint32_t jobId = 0;
    QString printerName;
    QString machineName;
    QString userName;
    QString document;
    QString datatype;
    QString statusText;
    std::uint32_t status = 0;
    std::uint32_t priority = 0;
    std::uint32_t position = 0;
    std::uint32_t totalPages = 0;
    std::uint32_t pagesPrinted = 0;
    QDateTime submitted; ///< universal time
};

/// A job's level-2 record.
struct JobInfo2 {
    std::uint32_t jobId = 0;
    QString printerName;
    QString machineName;
    QString userName;
    QString document;
    QString notifyName;
    QString datatype;
    QString printProcessor;
    QString parameters;
    QString driverName;
    QByteArray devMode;
    QString statusText;
    std::uint32_t status = 0;
    std::uint32_t priority = 0;
    std::uint32_t position = 0;
    std::uint32_t startTime = 0;
    std::uint32_t untilTime = 0;
    std::uint32_t totalPages = 0;
    std::uint32_t size = 0;
    QDateTime submitted; ///< universal time, with milliseconds
    std::uint32_t time = 0;
    std::uint32_t pagesPrinted = 0;
    QString printedFor; ///< the fax run the job was printed for, "" for none (SetPrintingFor)
};

/// A handle of an open printer; 0 is none. Valid in the process that opened it.
using PrinterHandle = std::uint32_t;

/// Opens a printer by name (compared without regard to case). 1801 for a name the spooler
/// does not know, whatever it holds. The handle must be closed.
[[nodiscard]] std::int32_t OpenPrinter(
    const QString& name, std::uint32_t desiredAccess, PrinterHandle* handle);
/// Closes a handle; a document still open on it is aborted. 6 for an unknown handle.
std::int32_t ClosePrinter(PrinterHandle handle);

/// Reads the printer's level-2 record, its job count included. 6 for a bad handle, 1905 when
/// the printer was deleted meanwhile.
[[nodiscard]] std::int32_t GetPrinter(PrinterHandle handle, PrinterInfo2* info);
/// Level 2 writes the record (the name, server and job count are not changed; an attribute
/// kPrinterAttributeDefault makes the printer the default). Level 0 runs a control command:
/// pause, resume, purge (every job deleted); 1803 for another command. 5 when the handle was
/// not opened with administer access. 124 for another level.
std::int32_t SetPrinter(
    PrinterHandle handle, int level, const PrinterInfo2* info, std::uint32_t command);

/// True when the handle's printer is one of the machine's, a CUPS destination (false for the
/// suite's own printers and a handle that is not open).
bool IsMachinePrinter(PrinterHandle handle);

/// Changes some fields of the printer's level-2 record: reads it, lets change edit it and
/// writes it back in one transaction, so what another process writes meanwhile is not lost.
/// The same rights and errors as SetPrinter level 2; nothing is written on failure.
[[nodiscard]] std::int32_t UpdatePrinter(
    PrinterHandle handle, const std::function<void(PrinterInfo2&)>& change);

/// Adds a printer; 1802 when the name exists (any case), 1801 for an empty name, one longer
/// than kMaxPrinterNameLength, or one with ",", control characters or "\" (except a network
/// connection's "\\server\queue"). An empty print
/// processor becomes kDefaultPrintProcessor, an empty data type kDatatypeEmf.
[[nodiscard]] std::int32_t AddPrinter(const PrinterInfo2& info);
/// Deletes a printer with its jobs and their spool files; clears the default when it was it.
std::int32_t DeletePrinter(const QString& name);
/// The names of all printers, in the order they were added. The machine's CUPS destinations
/// are printers of the spooler too: each enumeration adds those new to CUPS and removes those
/// gone (a gone one with queued jobs stays, unlisted, as "not available", until they are
/// deleted). A destination named as one of the suite's own printers, or the queue that feeds
/// the fax printer, is not listed again. Without CUPS the list is the suite's own printers.
QStringList EnumPrinterNames();
/// The id of the newest job ever queued on any printer, 0 when there was none or the spooler
/// cannot be read. Ids only grow, so a waiter can tell that a job came and went between two
/// looks at a queue.
std::uint32_t NewestJobId();

/// The fax run this process prints for: every job it starts from then on records it
/// (JobInfo2::printedFor), and the programs it starts from then on print for the same run (the
/// environment variable QVIL_FAX_RUN hands it to them). "" prints for no run, as any program of
/// the user does. A process prints for the run its starter printed for until it sets another.
void SetPrintingFor(const QString& run);
QString PrintingFor();
/// The longest run name a job records; a longer inherited one is cut.
constexpr int kMaxPrintingForLength = 128;

/// This process's own fax run ("<process id>-<random>"), the same for the process's life.
QString ThisRun();
/// Whether a fax run prints now: a live process holds its PrintingRun. False for "".
bool IsRunPrinting(const QString& run);
/// This process's run printing, for as long as the object lives: the run counts as printing
/// (IsRunPrinting), and this process and the programs it starts print for it; at the end they
/// print for what they printed for before. A mark that cannot be made is logged, and the run
/// then does not count as printing.
class PrintingRun {
public:
    PrintingRun();
    ~PrintingRun();
    PrintingRun(const PrintingRun&) = delete;
    PrintingRun& operator=(const PrintingRun&) = delete;
    /// 0 when the run is marked as printing; else why not (112: no room on the disk for the
    /// mark). A run that is not marked must not print: the capture would leave its job queued.
    std::int32_t MarkError() const { return m_markError; }

private:
    std::shared_ptr<void> m_mark;
    QString m_printedFor;
    std::int32_t m_markError = 0;
};

/// Has watch told of every change of the spooler's printers and jobs, from any process, and of
/// the end of every process that was spooling a document, so a wait on a queue is woken by the
/// change it waits for. False when that cannot be watched.
bool WatchJobs(ChangeWatch& watch);

/// The default printer's name into *name: the one the user chose, else CUPS's default
/// destination; 2 when there is neither.
[[nodiscard]] std::int32_t GetDefaultPrinter(QString* name);
/// Makes a printer the default; 1801 for a name the spooler does not know.
std::int32_t SetDefaultPrinter(const QString& name);
/// The default printer the user chose into *name, without asking CUPS; 2 when there is no
/// choice (the default is then CUPS's default destination).
[[nodiscard]] std::int32_t GetChosenDefaultPrinter(QString* name);
/// Forgets the user's choice of default printer, so CUPS's default destination is the
/// default again.
std::int32_t ClearDefaultPrinter();

/// The folder of the spool files: while a printer holds a job, its spool file is there, so a
/// look at this folder alone (no database) tells whether any job is queued. Made when missing.
QString SpoolFilesFolder();
/// The jobs from 0-based queue place firstJob, at most count, in queue order.
[[nodiscard]] std::int32_t EnumJobs(
    PrinterHandle handle, std::uint32_t firstJob, std::uint32_t count, std::vector<JobInfo2>* jobs);
[[nodiscard]] std::int32_t EnumJobs(
    PrinterHandle handle, std::uint32_t firstJob, std::uint32_t count, std::vector<JobInfo1>* jobs);
/// One job's records; 87 for a job that is not in this printer's queue.
[[nodiscard]] std::int32_t GetJob(PrinterHandle handle, std::uint32_t jobId, JobInfo1* info);
[[nodiscard]] std::int32_t GetJob(PrinterHandle handle, std::uint32_t jobId, JobInfo2* info);
/// Level 0 runs a job command (pause, resume, cancel and delete remove the job and its spool
/// file, restart sets the restart bit). Level 1 stores the record's position (clamped to the
/// queue; the other jobs move up or down), priority, document, user name and status text. 87
/// for a job that is not in the queue, 1803 for an unknown command, 124 for another level.
std::int32_t SetJob(PrinterHandle handle, std::uint32_t jobId, int level, const JobInfo1* info,
    std::uint32_t command);

/// Starts a job on the printer: the job is added at the end of the queue with the spooling
/// bit set and an empty spool file. datatype "" is the printer's. 1804 for a data type other
/// than the printer's, 1906 when the handle already has a document open or the printer is
/// being deleted.
[[nodiscard]] std::int32_t StartDocPrinter(PrinterHandle handle, const QString& documentName,
    const QString& datatype, std::uint32_t* jobId);
/// Counts a page of the open document; 3003 without one.
std::int32_t StartPagePrinter(PrinterHandle handle);
std::int32_t EndPagePrinter(PrinterHandle handle);
/// Appends bytes to the open document's spool file; 3003 without a document, 112 when the
/// disk is full (the job keeps what was written before).
[[nodiscard]] std::int32_t WritePrinter(PrinterHandle handle, const QByteArray& bytes);
/// Ends the document: the spool file is synced to the disk (112 when it cannot be: the document
/// stays open, for AbortPrinter), the spooling bit is cleared, and when the
/// printer is not paused its print processor's program (if it names one) is started. A
/// program that cannot be started leaves the job queued, with one log line.
/// A job of a printer of the machine (a CUPS destination) is handed to CUPS instead, as one
/// PDF with the job's document name and copies; the job is then printing, and follows CUPS's
/// word on it (printed, or failed with CUPS's message) each time its queue is read; a job CUPS
/// no longer knows (its printer was removed, its history purged) never failed in CUPS's word,
/// and counts as printed. When CUPS
/// does not take it the job stays queued with the error bit and the reason as its status
/// text, one line is logged, and the error is returned: 1722 (CUPS not running), 1905 (the
/// destination is gone), 1906 (stopped or refusing jobs), 1460 (CUPS stopped answering), 13
/// (pages that cannot be joined). The document is closed either way.
std::int32_t EndDocPrinter(PrinterHandle handle);
/// Abandons the open document: its job and spool file are removed.
std::int32_t AbortPrinter(PrinterHandle handle);

/// Removes the printer's jobs whose document a process that has ended was still spooling (it
/// was killed, or crashed, between StartDocPrinter and EndDocPrinter): such a job can never be
/// finished, and a waiter for the queue would wait for it for ever. Each goes with its spool
/// file; *removed (when given) gets their records. A job whose program still writes it stays:
/// the process that spools a document holds a lock on its spool file until the document ends.
/// The same errors as EnumJobs.
std::int32_t RemoveAbandonedJobs(PrinterHandle handle, std::vector<JobInfo2>* removed = nullptr);

/// The spool file of a job, for the program that takes the job over; 87 for a job that is not
/// in the queue.
[[nodiscard]] std::int32_t GetSpoolFilePath(
    PrinterHandle handle, std::uint32_t jobId, QString* path);

/// Registers a print processor: a command line started after each job spooled to a printer
/// that uses it ("" starts nothing). Registering a name again replaces its command.
std::int32_t AddPrintProcessor(const QString& name, const QString& commandLine);
/// The command line of a print processor; 1798 when it is not registered.
[[nodiscard]] std::int32_t GetPrintProcessorCommand(const QString& name, QString* commandLine);

/// The profile sections the spooler keeps, as the system's profile calls read them:
/// "PrinterPorts" has one key per printer ("winspool,<port>,15,45"), "Windows" has "device"
/// ("<default printer>,winspool,<port>"). With key "" the result is the section's key names,
/// each ended by NUL and the list by a second NUL. The text is cut to fit bufferChars as the
/// system cuts it (a cut key list ends in two NULs and reports bufferChars - 2) and the
/// returned value is its length without the final NUL. Another section or key gives the default.
std::uint32_t GetProfileString(const QString& section, const QString& key,
    const QString& defaultText, QString* text, std::uint32_t bufferChars);
/// Writing "device" of "Windows" makes the printer named before the first "," the default;
/// false for any other section or key, or an unknown printer.
bool WriteProfileString(const QString& section, const QString& key, const QString& value);

/// Why the spooler refused the last call of this thread that it refused for its store or a
/// spool file (1013, or 112 for a full disk), in words: "the print spooler's store is held by
/// process 4711 (python3), which is stopped", "No space left on device"; "" when it refused
/// none. A holder of the store that is stopped is not waited for, and one that keeps it past
/// the store's wait (15 s) is waited for once: later calls fail at once while it keeps the
/// store (platform::SqliteLockWait).
QString StoreFailure();
/// CUPS's words for why the document this thread ended last (EndDocPrinter) was not handed to
/// a printer of the machine: "the printer is not accepting jobs", "the printer is stopped: ...",
/// as the job's status text has them after the spooler's message; "" when that document was
/// handed over or went to one of the suite's own printers.
QString HandOverFailure();
/// How long a call waits for the store while another program holds it (15 s unless set); a
/// negative wait counts as 0. Returns the wait it replaces. Tests of a held store shorten it.
std::chrono::milliseconds SetStoreLockWait(std::chrono::milliseconds wait);

/// The system's message for an error code or an HRESULT (one made from an error code gives
/// that code's text), ending in CR LF, as the message table gives it; "" for a code without a
/// message.
QString SystemMessage(std::int32_t code);

} // namespace platform::print
