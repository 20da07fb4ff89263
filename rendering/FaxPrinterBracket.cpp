#include "rendering/FaxPrinterBracket.h"

#include "foundation/mLogger.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Ui.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "rendering/CPrinterInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <optional>

namespace pp = platform::print;

namespace {

const QString kCloseSource = QStringLiteral("FaxPrinterBracket::Close");
int g_queueTimeoutMs = 2 * 60 * 1000;
std::function<void(int)> g_queuedPages;
int g_toldPages = 0;
// Why a wait for the queue gave up in the bracket that is open: the job stays on the fax
// printer, and a later wait of the same print would only start copiers for it again.
QString g_gaveUp;
// The queue is looked at this often at least while Close waits, and a job that has stayed on
// the fax printer this long with no copier at work has lost its copier.
constexpr int kLookMs = 1000;

// The notes copiers leave for runs whose job they could not take, one a run.
QString CopyFailureNote(const QString& run)
{
    // The run's name comes from a job's record: only a name that is one file name is used.
    static const QRegularExpression kRunName(QStringLiteral("^[0-9A-Za-z_-]{1,128}$"));
    if (!kRunName.match(run).hasMatch())
        return {};
    return platform::RootFolderPath(platform::RootFolder::Run) + QStringLiteral("/CopyFailures/")
        + run;
}

// The reason a copier left for the run about one of the jobs, taken; "" when it left none.
QString TakeCopyFailure(const QString& run, const QSet<std::uint32_t>& jobs, std::uint32_t* job)
{
    const QString note = CopyFailureNote(run);
    QFile file(note);
    if (note.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.read(4096));
    bool number = false;
    *job = text.section(u'\n', 0, 0).toUInt(&number);
    const QString reason = text.section(u'\n', 1).trimmed();
    if (!number || !jobs.contains(*job) || reason.isEmpty())
        return {};
    QFile::remove(note);
    return reason;
}

// The fax printer's jobs that a copier can take: complete, not being deleted, not found damaged.
std::vector<pp::JobInfo2> ReadyJobs()
{
    std::vector<pp::JobInfo2> ready;
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(FaxPrinterBracket::kFaxPrinter, 0, &handle) != 0)
        return ready;
    std::vector<pp::JobInfo2> jobs;
    if (pp::EnumJobs(handle, 0, 0xFFFFFFFF, &jobs) == 0)
        for (const pp::JobInfo2& job : jobs)
            if (!(job.status & (pp::kJobStatusSpooling | pp::kJobStatusDeleting))
                && job.statusText.isEmpty())
                ready.push_back(job);
    pp::ClosePrinter(handle);
    return ready;
}

// Jobs left on the fax printer by a copier that ended before it took them (killed, crashed):
// the spooler starts one copier a job, and where no print watcher runs nobody would start
// another, so the run's wait would last to its bound and every later run's too. A job that has
// stayed ready for a look's time while no copier works gets a copier started for it; a copier
// started so that ended without taking any job shows that copiers cannot take it, and the wait
// gives up then rather than start copiers for ever.
class LostCopiers {
public:
    // Looks once; false when the wait is to give up (why() says why).
    bool Look()
    {
        const std::vector<pp::JobInfo2> ready = ReadyJobs();
        QSet<std::uint32_t> ids;
        for (const pp::JobInfo2& job : ready)
            ids.insert(job.jobId);
        // A copier that could not write the run's pages said why; another would meet the same.
        // The job is this run's: once the run no longer prints, the next copier drops it.
        std::uint32_t failed = 0;
        if (const QString reason = TakeCopyFailure(pp::PrintingFor(), ids, &failed);
            !reason.isEmpty()) {
            const auto job = std::find_if(ready.begin(), ready.end(),
                [failed](const pp::JobInfo2& job) { return job.jobId == failed; });
            m_why = QStringLiteral("the spool copier cannot write the printed pages to %1 (job "
                                   "%2, \"%3\", is dropped from the fax printer)")
                        .arg(reason)
                        .arg(failed)
                        .arg(job->document);
            mLogger::LogError(0,
                QStringLiteral("job %1 (\"%2\") is not taken: the spool copier could not write "
                               "the printed pages to %3; the wait gives up, and the next copier "
                               "drops the job")
                    .arg(failed)
                    .arg(job->document, reason),
                kCloseSource);
            return false;
        }
        if (m_started) {
            if (m_started->Wait(0) != platform::process::kWaitObject0)
                return Forget();
            // What it took is gone from the queue.
            m_tookNothing = !ids.isEmpty() && !m_readyAtStart.isEmpty()
                && std::all_of(m_readyAtStart.begin(), m_readyAtStart.end(),
                    [&ids](std::uint32_t id) { return ids.contains(id); });
            m_started.reset();
            m_since.clear();
        }
        if (!ready.empty()) {
            // A stopped copier keeps the copiers' turn until it is continued: no copier takes
            // the run's job meanwhile, and none started here would either.
            if (const platform::ProcessId stopped = StaysStopped()) {
                const pp::JobInfo2& job = OwnOrFirst(ready);
                m_why = QStringLiteral("the spool copier does not go on: its process %1 is "
                                       "stopped (job %2, \"%3\", stays on the fax printer)")
                            .arg(stopped)
                            .arg(job.jobId)
                            .arg(job.document);
                mLogger::LogError(0,
                    QStringLiteral("job %1 (\"%2\") stays on the fax printer: the spool copier "
                                   "that holds the copiers' turn (process %3) is stopped; the "
                                   "wait gives up")
                        .arg(job.jobId)
                        .arg(job.document)
                        .arg(stopped),
                    kCloseSource);
                return false;
            }
        }
        if (ready.empty() || FaxPrinterBracket::CopierRuns())
            return Forget();
        std::erase_if(m_since, [&ids](const auto& entry) { return !ids.contains(entry.first); });
        bool lost = false;
        for (const std::uint32_t id : std::as_const(ids)) {
            auto [it, added] = m_since.try_emplace(id);
            if (added)
                it->second.start();
            else
                lost = lost || it->second.elapsed() >= kLookMs;
        }
        if (!lost)
            return true;
        const pp::JobInfo2& first = OwnOrFirst(ready);
        if (m_tookNothing) {
            m_why = QStringLiteral("the spool copier ended without taking the printed pages "
                                   "(job %1, \"%2\", stays on the fax printer)")
                        .arg(first.jobId)
                        .arg(first.document);
            mLogger::LogError(0,
                QStringLiteral("job %1 (\"%2\") stays on the fax printer: the spool copier "
                               "started for it (process %3) ended without taking any job; the "
                               "wait gives up")
                    .arg(first.jobId)
                    .arg(first.document)
                    .arg(m_pid),
                kCloseSource);
            return false;
        }
        QStringList names;
        for (const std::uint32_t id : std::as_const(ids))
            names << QString::number(id);
        names.sort();
        QString why;
        platform::ProcessId pid = 0;
        if (!FaxPrinterBracket::StartCopier(&pid, &why)) {
            // Nothing to start: the wait runs to its bound, as it always did.
            if (!std::exchange(m_toldNoCopier, true))
                mLogger::LogWarning(kCloseSource,
                    QStringLiteral("job(s) %1 stay on the fax printer and no spool copier runs; "
                                   "none can be started: %2")
                        .arg(names.join(QStringLiteral(", ")), why));
            m_since.clear();
            return true;
        }
        mLogger::LogWarning(kCloseSource,
            QStringLiteral("job(s) %1 stay on the fax printer and no spool copier runs; one is "
                           "started (process %2)")
                .arg(names.join(QStringLiteral(", ")))
                .arg(pid));
        m_pid = pid;
        m_started.emplace(pid);
        m_readyAtStart = ids;
        m_since.clear();
        return true;
    }

    const QString& Why() const { return m_why; }

private:
    // The copier that holds the copiers' turn, once it has been seen stopped for the grace.
    platform::ProcessId StaysStopped()
    {
        const platform::ProcessId stopped = FaxPrinterBracket::StoppedCopier();
        if (stopped != m_stopped) {
            m_stopped = stopped;
            m_stoppedSince.start();
        }
        return stopped != 0 && m_stoppedSince.elapsed() >= FaxPrinterBracket::kStoppedCopierGraceMs
            ? stopped
            : 0;
    }

    // The run's own job is the one its user asked for.
    static const pp::JobInfo2& OwnOrFirst(const std::vector<pp::JobInfo2>& ready)
    {
        const QString run = pp::PrintingFor();
        const auto own = std::find_if(ready.begin(), ready.end(),
            [&run](const pp::JobInfo2& job) { return !run.isEmpty() && job.printedFor == run; });
        return own != ready.end() ? *own : ready.front();
    }

    bool Forget()
    {
        m_since.clear();
        return true;
    }

    std::map<std::uint32_t, QElapsedTimer> m_since;
    std::optional<platform::process::ProcessWatch> m_started;
    platform::ProcessId m_pid = 0;
    QSet<std::uint32_t> m_readyAtStart;
    bool m_tookNothing = false;
    bool m_toldNoCopier = false;
    platform::ProcessId m_stopped = 0;
    QElapsedTimer m_stoppedSince;
    QString m_why;
};

} // namespace

FaxPrinterBracket::FaxPrinterBracket() = default;

FaxPrinterBracket::~FaxPrinterBracket()
{
    Close();
}

void FaxPrinterBracket::Open()
{
    if (m_open)
        return;
    g_gaveUp.clear();
    // Only the user's own choice is kept: without one the default follows CUPS again at the
    // end, and CUPS (with its thirty libraries) is not asked on the way to every fax.
    QString current;
    if (pp::GetChosenDefaultPrinter(&current) == 0)
        m_savedPrinter = current;
    CPrinterInfo printer;
    printer.SetDeviceName(kFaxPrinter);
    printer.SetIsDefault(true);
    m_storeRefused.clear();
    if (!printer.IsDefault())
        m_storeRefused = pp::StoreFailure();
    m_event = platform::kernel::NamedEvent::Create(
        QStringLiteral("FaxPrinter"), platform::kernel::EventReset::Manual, true);
    // The print capture puts only this run's jobs into its fax.
    m_printing = std::make_unique<pp::PrintingRun>();
    // A helper that printed on after the run was killed would print into nobody's fax.
    m_helpersEnd = std::make_unique<platform::process::HelpersEndWithRun>();
    m_open = true;
}

bool FaxPrinterBracket::Close()
{
    if (!m_open)
        return true;
    m_open = false;
    m_failure.clear();
    QElapsedTimer waited;
    waited.start();
    QString why;
    const bool taken = WaitForQueue(g_queueTimeoutMs, {}, &why);
    g_gaveUp.clear();
    if (taken) {
        mLogger::LogInfo(kCloseSource,
            QStringLiteral("the fax printer's queue is empty after %1 ms").arg(waited.elapsed()));
    } else if (!why.isEmpty()) {
        m_failure = why;
    } else {
        m_failure = QStringLiteral("the fax printer's queue did not empty within %1 s")
                        .arg(g_queueTimeoutMs / 1000);
        mLogger::LogError(
            0, QStringLiteral("the fax printer's queue did not empty in time"), kCloseSource);
    }
    if (m_event)
        m_event->Reset();
    m_event.reset();
    m_printing.reset();
    m_helpersEnd.reset();
    if (!m_savedPrinter.isEmpty()) {
        CPrinterInfo printer;
        printer.SetDeviceName(m_savedPrinter);
        printer.SetIsDefault(true);
    } else {
        (void)pp::ClearDefaultPrinter();
    }
    return taken;
}

bool FaxPrinterBracket::WaitForQueue(
    int timeoutMs, const std::function<void()>& look, QString* failure)
{
    failure->clear();
    if (!g_gaveUp.isEmpty()) {
        *failure = g_gaveUp;
        return false;
    }
    // The capture of a job that never leaves the queue must not hold the fax for ever.
    platform::ChangeWatch watch;
    pp::WatchJobs(watch);
    LostCopiers copiers;
    bool gaveUp = false;
    // A copier's end changes nothing the watch is told of: the queue is looked at every second
    // too.
    const auto pump = [](const std::vector<int>& descriptors, int waitMs) {
        platform::forms::DoEventsOrWait(
            descriptors, waitMs < 0 ? kLookMs : std::min(waitMs, kLookMs));
    };
    const bool emptied = watch.WaitUntil(
                             [&] {
                                 if (look)
                                     look();
                                 TellQueuedPages();
                                 if (PendingJobs() == 0)
                                     return true;
                                 gaveUp = !copiers.Look();
                                 return gaveUp;
                             },
                             timeoutMs, pump)
        && !gaveUp;
    if (gaveUp) {
        *failure = copiers.Why();
        g_gaveUp = *failure;
    }
    return emptied;
}

namespace {

// Whether the job is one the run this process prints for waits for: every job when it prints
// for none.
bool IsOwnJob(const pp::JobInfo2& job, const QString& run)
{
    return run.isEmpty() || job.printedFor == run;
}

int RemoveAbandonedJobsOf(pp::PrinterHandle handle)
{
    std::vector<pp::JobInfo2> removed;
    if (pp::RemoveAbandonedJobs(handle, &removed) != 0)
        return 0;
    for (const pp::JobInfo2& job : removed) {
        mLogger::LogWarning(QStringLiteral("FaxPrinterBracket::RemoveAbandonedJobs"),
            QStringLiteral("job %1 (\"%2\") was left spooling by a program that has ended%3; it "
                           "is removed from the fax printer with its spool file")
                .arg(job.jobId)
                .arg(job.document,
                    job.printedFor.isEmpty()
                        ? QString()
                        : QStringLiteral(" (printed for the run %1)").arg(job.printedFor)));
    }
    return int(removed.size());
}

} // namespace

int FaxPrinterBracket::RemoveAbandonedJobs()
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(kFaxPrinter, 0, &handle) != 0)
        return 0;
    const int removed = RemoveAbandonedJobsOf(handle);
    pp::ClosePrinter(handle);
    return removed;
}

int FaxPrinterBracket::PendingJobs()
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(kFaxPrinter, 0, &handle) != 0)
        return 0;
    // A job nobody spools any more would hold every wait for the queue until its bound.
    RemoveAbandonedJobsOf(handle);
    const QString run = pp::PrintingFor();
    std::vector<pp::JobInfo2> jobs;
    int pending = 0;
    if (pp::EnumJobs(handle, 0, 0xFFFFFFFF, &jobs) == 0) {
        for (const pp::JobInfo2& job : jobs) {
            if (job.statusText.isEmpty() && IsOwnJob(job, run))
                ++pending;
        }
    }
    pp::ClosePrinter(handle);
    return pending;
}

void FaxPrinterBracket::SetQueueTimeoutMs(int timeoutMs)
{
    g_queueTimeoutMs = timeoutMs;
}

QString FaxPrinterBracket::CopierLockPath()
{
    return platform::RootFolderPath(platform::RootFolder::Run) + QStringLiteral("/Jobmirror.lock");
}

bool FaxPrinterBracket::CopierRuns()
{
    QLockFile lock(CopierLockPath());
    if (!lock.tryLock(0))
        return lock.error() == QLockFile::LockFailedError;
    lock.unlock();
    return false;
}

platform::ProcessId FaxPrinterBracket::StoppedCopier()
{
    // A copier holds the lock file's lock (QLockFile) for its whole copy.
    return platform::process::StoppedLockHolder({ CopierLockPath() });
}

bool FaxPrinterBracket::StartCopier(platform::ProcessId* pid, QString* why)
{
    pp::PrinterHandle handle = 0;
    pp::PrinterInfo2 info;
    if (pp::OpenPrinter(kFaxPrinter, 0, &handle) != 0) {
        *why = QStringLiteral("the fax printer %1 cannot be opened").arg(kFaxPrinter);
        return false;
    }
    const bool read = pp::GetPrinter(handle, &info) == 0;
    pp::ClosePrinter(handle);
    QString command;
    if (!read || pp::GetPrintProcessorCommand(info.printProcessor, &command) != 0
        || command.isEmpty()) {
        *why = QStringLiteral("the fax printer's print processor \"%1\" starts no program")
                   .arg(info.printProcessor);
        return false;
    }
    // As the spooler starts it: it may take another program's job, and runs to its end even
    // when this run ends first.
    platform::process::StartOptions options;
    options.endWithRun = false;
    if (const std::int32_t error = platform::process::StartCommandLine(command, options, pid);
        error != 0) {
        *why = QStringLiteral("%1 cannot be started (error %2)").arg(command).arg(error);
        return false;
    }
    return true;
}

bool FaxPrinterBracket::LeaveCopyFailure(
    const QString& run, std::uint32_t job, const QString& reason, QString* why)
{
    const QString note = CopyFailureNote(run);
    if (note.isEmpty()) {
        *why = QStringLiteral("the run's name \"%1\" is no file name").arg(run.left(40));
        return false;
    }
    const QDir folder = QFileInfo(note).dir();
    for (const QString& other : folder.entryList(QDir::Files))
        if (!pp::IsRunPrinting(other))
            QFile::remove(folder.filePath(other));
    if (!QDir().mkpath(folder.path())) {
        *why = QStringLiteral("%1 cannot be made").arg(folder.path());
        return false;
    }
    const auto written = platform::WriteWholeFile(
        note, QString(QString::number(job) + u'\n' + reason.simplified() + u'\n').toUtf8());
    if (!written)
        *why = written.error();
    return written.has_value();
}

void FaxPrinterBracket::ForgetCopyFailure(const QString& run)
{
    if (const QString note = CopyFailureNote(run); !note.isEmpty())
        QFile::remove(note);
}

void FaxPrinterBracket::SetQueuedPagesHandler(std::function<void(int pages)> handler)
{
    g_queuedPages = std::move(handler);
    g_toldPages = 0;
}

void FaxPrinterBracket::TellQueuedPages()
{
    if (!g_queuedPages)
        return;
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(kFaxPrinter, 0, &handle) != 0)
        return;
    const QString run = pp::PrintingFor();
    std::vector<pp::JobInfo2> jobs;
    int pages = 0;
    if (pp::EnumJobs(handle, 0, 0xFFFFFFFF, &jobs) == 0) {
        for (const pp::JobInfo2& job : jobs)
            pages += IsOwnJob(job, run) ? int(job.totalPages) : 0;
    }
    pp::ClosePrinter(handle);
    if (pages > g_toldPages) {
        g_toldPages = pages;
        g_queuedPages(pages);
    }
}
