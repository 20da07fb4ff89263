// The spooler's jobs: their queue, the jobs handed to the machine's printers, and the run a
// process prints for.
#include "platform/core/ChangeWatch.h"
#include "platform/core/SqliteStatement.h"
#include "platform/core/ThreadState.h"
#include "platform/core/WinError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/log/Log.h"
#include "platform/print/CupsClient.h"
#include "platform/print/PdfJoin.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"
#include "platform/print/Spooler_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <expected>
#include <mutex>
#include <sqlite3.h>
#include <unistd.h>

namespace platform::print {

using namespace spooler;

namespace spooler {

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
// printing, printed, or failed (with CUPS's message). A job CUPS no longer knows went without
// CUPS saying it failed: it is done, as a printed job is. A scheduler that does not answer
// leaves them as they are.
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
        if (*state == cups::JobState::Forgotten)
            platform::log::Write(platform::log::Kind::Info, 0, u"platform::print"_qs,
                QStringLiteral("CUPS no longer knows job %1 (CUPS job %2), nor did it say the job "
                               "failed: it is taken as printed")
                    .arg(job)
                    .arg(cupsJob));
        if (*state == cups::JobState::Printed || *state == cups::JobState::Forgotten) {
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

struct HandOverState {
    QString failure;
};

QString& HandOverFailureText()
{
    return platform::ThreadState<HandOverState>().failure;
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
        HandOverFailureText() = detail;
    }
    auto [lock, db] = HoldDb();
    if (!db)
        return error != kErrorSuccess
            ? error
            : Refused(QStringLiteral("the print spooler's store cannot be opened"));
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

} // namespace spooler

QString HandOverFailure()
{
    return HandOverFailureText();
}

bool WatchJobs(ChangeWatch& watch)
{
    // Every change is a write of the database's log beside it; a process that ends while it
    // spools a document closes that document's spool file.
    const bool changes = watch.AddFolder(SpoolRoot());
    return watch.AddFolderCloses(SpoolFilesFolder()) && changes;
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
    if (!m_mark) {
        m_markError = error != 0 ? error : kErrorAccessDenied;
        platform::log::Write(platform::log::Kind::Error, error,
            QStringLiteral("platform::print::PrintingRun"),
            QStringLiteral("the run cannot be marked as printing"));
    }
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

std::int32_t EnumJobs(
    PrinterHandle handle, std::uint32_t firstJob, std::uint32_t count, std::vector<JobInfo2>* jobs)
{
    return ListJobs(handle, firstJob, count, jobs);
}

namespace {

// A spool file no job names and nobody holds was made by a process that ended before its job
// was committed (a spool file is held from the moment it has its name).
void RemoveOrphanSpoolFiles(sqlite3* db)
{
    const QDir folder(SpoolFilesFolder());
    QStringList unheld = folder.entryList({ QStringLiteral("*.SPL") }, QDir::Files);
    // Who holds a file is asked before the jobs are read: a writer commits its job before it
    // lets go of the file, so a file nobody holds now has its job in the read that follows.
    // Read the other way round, a whole print that went between the two (its job committed
    // after the read, its file let go before the look) lost its file.
    unheld.removeIf([&](const QString& name) { return SpoolFileInUse(folder.filePath(name)); });
    if (unheld.isEmpty())
        return;
    QSet<QString> named;
    {
        Statement s(db, "SELECT spool FROM jobs");
        while (s.Step())
            named.insert(QFileInfo(s.Text(0)).fileName());
        if (!s.Ok())
            return;
    }
    for (const QString& name : unheld)
        if (!named.contains(name))
            QFile::remove(folder.filePath(name));
}

} // namespace

std::int32_t RemoveAbandonedJobs(PrinterHandle handle, std::vector<JobInfo2>* removed)
{
    if (removed)
        removed->clear();
    auto held = HoldHandle(handle);
    if (!held)
        return held.error();
    auto& [lock, db, entry] = *held;
    const auto spooling = [&](std::vector<std::pair<qint64, QString>>* jobs) {
        Statement s(db, "SELECT id, spool FROM jobs WHERE printer=? AND (status & 8)<>0");
        s.Bind(1, entry->printer);
        while (s.Step())
            jobs->emplace_back(s.Int(0), s.Text(1));
        return s.Ok();
    };
    RemoveOrphanSpoolFiles(db);
    // Most looks find nothing spooling, and take no write lock for it.
    std::vector<std::pair<qint64, QString>> candidates;
    if (!spooling(&candidates))
        return kErrorCantRead;
    if (std::none_of(candidates.begin(), candidates.end(),
            [](const auto& job) { return !SpoolFileInUse(job.second); }))
        return kErrorSuccess;
    std::vector<JobInfo2> gone;
    QStringList spoolFiles;
    const auto removeAbandoned = [&]() -> std::int32_t {
        gone.clear();
        spoolFiles.clear();
        SqliteWriteTransaction tx(db);
        if (!tx.Ok())
            return WriteError(db, tx.Rc());
        // Looked at again inside the transaction: a job that ended meanwhile is complete, not
        // abandoned (its program clears the spooling bit before it lets go of the file).
        candidates.clear();
        if (!spooling(&candidates))
            return kErrorCantRead;
        for (const auto& [id, spool] : candidates) {
            if (SpoolFileInUse(spool))
                continue;
            JobInfo2 job;
            if (FindJob(db, entry->printer, std::uint32_t(id), &job) != kErrorSuccess
                || !DeleteJobRows(db, "id=?", id, &spoolFiles))
                return WriteError(db, sqlite3_errcode(db));
            gone.push_back(job);
        }
        if (const int committed = tx.Commit(); committed != SQLITE_OK)
            return WriteError(db, committed);
        return kErrorSuccess;
    };
    std::int32_t result = removeAbandoned();
    // On a full disk the log is written from its start again, into the room it has.
    if (result == kErrorDiskFull && MakeLogRoom(db))
        result = removeAbandoned();
    if (result != kErrorSuccess)
        return result;
    RemoveFiles(spoolFiles);
    if (removed)
        *removed = std::move(gone);
    return kErrorSuccess;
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
        return WriteError(db, tx.Rc());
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
    if (!ok)
        return WriteError(db, sqlite3_extended_errcode(db));
    if (const int committed = tx.Commit(); committed != SQLITE_OK)
        return WriteError(db, committed);
    RemoveFiles(spoolFiles);
    return kErrorSuccess;
}

} // namespace platform::print
