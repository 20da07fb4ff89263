#include "entry/Jobmirror.h"

#include "app_log/CAppLog.h"
#include "entry/Jobcatch.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/WindowsVersion.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"
#include "platform/windows/WindowTable.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/SpoolPages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cerrno>
#include <optional>
#include <unistd.h>
#include <vector>

namespace pp = platform::print;

namespace Jobmirror {

namespace {

const QString kLocation = QStringLiteral("Jobmirror");
// Runs started for jobs spooled at once take turns, so no two take the same job.
constexpr int kRunLockTimeoutMs = 120000;
// How often a copier waiting for its turn looks whether the one that has it is stopped.
constexpr int kTurnLookMs = 500;

// The oldest job that is complete and has not been found damaged: one run takes one job, so
// jobs spooled one after another reach the folder in printing order.
bool OldestJob(pp::PrinterHandle printer, pp::JobInfo2* picked)
{
    std::vector<pp::JobInfo2> jobs;
    if (pp::EnumJobs(printer, 0, 0xFFFFFFFF, &jobs) != 0)
        return false;
    for (const pp::JobInfo2& job : jobs) {
        if (job.status & (pp::kJobStatusSpooling | pp::kJobStatusDeleting))
            continue;
        if (job.statusText == QString::fromUtf16(kBadSpoolFileStatus))
            continue;
        *picked = job;
        return true;
    }
    return false;
}

// Writes one page under the first free number from *number on; a name that exists is never
// replaced. The page appears under its name only once it is complete. On failure *why says why
// in the system's words.
bool WritePage(
    const QString& folder, const QByteArray& page, int* number, QString* written, QString* why)
{
    const QString temp = folder + QStringLiteral("/.Jobmirror-%1.part").arg(::getpid());
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page) != page.size()
        || !file.flush()) {
        *why = file.errorString();
        file.remove();
        return false;
    }
    file.close();
    for (int tries = 0; tries < 1000; ++tries, ++*number) {
        const QString name = SpoolPages::PageFileName(folder, *number);
        if (::link(QFile::encodeName(temp).constData(), QFile::encodeName(name).constData()) == 0) {
            QFile::remove(temp);
            *written = name;
            ++*number;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    *why = qt_error_string(errno);
    QFile::remove(temp);
    return false;
}

// A copier that cannot write says so once where the user looks, not at each of the watcher's
// starts of a copier every other second while the job stays: the log and the tray hear a
// failure once, and again when its reason changes or it ends. The run that printed the job
// waits for it and is told each time, at once: copiers it started would meet the same.
void TellCopyFailure(
    CAppLog& log, const pp::JobInfo2& job, const QString& folder, const QString& why)
{
    const QString reason = why.isEmpty() ? QStringLiteral("unknown failure") : why;
    QString untold;
    if (!job.printedFor.isEmpty()
        && !FaxPrinterBracket::LeaveCopyFailure(
            job.printedFor, job.jobId, folder + QStringLiteral(": ") + reason, &untold))
        log.Error(kLocation,
            QStringLiteral("job %1: the run %2 cannot be told why its pages were not written (%3)")
                .arg(job.jobId)
                .arg(job.printedFor, untold));
    if (!Jobcatch::CopyFailureIsNews(reason))
        return;
    log.Error(kLocation,
        QStringLiteral("job %1: the page files cannot be written to %2: %3; the job is left in "
                       "place")
            .arg(job.jobId)
            .arg(folder, reason));
    if (!Jobcatch::TellTray(WmCopyDataCommand::kPrintJobNotTaken + u',' + job.document.simplified()
            + u'\n' + reason))
        log.Log(1, kLocation, QStringLiteral("no tray runs to tell the user"));
}

void TellCopyWorks(CAppLog& log, std::uint32_t job)
{
    if (Jobcatch::CopyEndsFailure())
        log.Log(
            0, kLocation, QStringLiteral("job %1: the page files can be written again").arg(job));
}

// A job a run of the main program printed is that run's fax, and only while the run prints: the
// run holds the spool folder and waits for these pages. A run that has ended faxes nothing
// more, so its pages are nobody's job: they go, and do not count as the one job of this copier
// (a later run's job behind them would wait for a copier nobody starts). The look at the run is
// made under the spool folder's hold, which is held from then on for the run's job: a run that
// ends after the look has its pages dropped by the take-over of the next run, which waits for
// the hold; one that ended between a look and a hold taken after it would have its pages join
// the next run's fax.
bool PickJob(pp::PrinterHandle printer, const QString& spool, CAppLog& log, pp::JobInfo2* picked,
    std::optional<SpoolFolderLock>* hold)
{
    for (;;) {
        if (!OldestJob(printer, picked))
            return false;
        if (picked->printedFor.isEmpty())
            return true;
        hold->emplace(spool);
        if (pp::IsRunPrinting(picked->printedFor))
            return true;
        hold->reset();
        const bool deleted
            = pp::SetJob(printer, picked->jobId, 0, nullptr, pp::kJobControlDelete) == 0;
        if (!deleted) {
            log.Error(kLocation,
                QStringLiteral("job %1: printed by a run that has ended (%2), but it cannot be "
                               "deleted from the fax printer")
                    .arg(picked->jobId)
                    .arg(picked->printedFor));
            return false;
        }
        log.Log(1, kLocation,
            QStringLiteral("job %1: printed by a run that has ended (%2); its %3 page(s) are "
                           "dropped")
                .arg(picked->jobId)
                .arg(picked->printedFor)
                .arg(picked->totalPages));
    }
}

void SignalWatcher(CAppLog& log)
{
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    if (version.platformId != 2 || version.major < 6) {
        const platform::Hwnd window = platform::windows::FindWindow(
            QString::fromUtf16(kWatcherClass), QString::fromUtf16(kWatcherTitle));
        if (window != 0)
            (void)platform::windows::SendCopyData(window, 0, kWmSetText, {}, nullptr, 5000);
        return;
    }
    const QString folder = GetDetectingDirectory(log, false);
    if (folder.isEmpty()) {
        log.Error(kLocation, QStringLiteral("DetectingDirectory = NULL"));
        return;
    }
    // The watcher makes the folder before it watches it, and again when it goes: without it no
    // watcher is told anything, and the next watcher finds the job at its start.
    if (!QFileInfo(folder).isDir()) {
        log.Log(1, kLocation,
            QStringLiteral("no print watcher watches %1; the job waits for its next look")
                .arg(folder));
        return;
    }
    const QString marker = folder + u'/' + QString::fromUtf16(kMarkerFile);
    QFile file(marker);
    if (file.exists()) {
        file.remove();
        return;
    }
    if (!file.open(QIODevice::WriteOnly) || file.write("\r\n") != 2)
        log.Error(kLocation, QStringLiteral("cant create detecting file"));
}

} // namespace

QString GetQvilSpoolDir(CAppLog& log)
{
    CWinReg key;
    QString folder;
    if (key.InitForRead(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice")))
        folder = key.GetString(QStringLiteral("QvilSpool"), {}).left(1023);
    if (folder.isEmpty()) {
        log.Error(QStringLiteral("GetQvilSpoolDir"),
            QStringLiteral("no QvilSpool directory in HKLM\\SOFTWARE\\Korvane\\QvilOffice"));
        return {};
    }
    if (folder.endsWith(u'\\') || folder.endsWith(u'/'))
        folder.chop(1);
    QDir().mkpath(folder);
    return folder;
}

bool CopierRuns()
{
    return FaxPrinterBracket::CopierRuns();
}

QString GetDetectingDirectory(CAppLog& log, bool create)
{
    return Jobcatch::DetectingFolderIn(GetQvilSpoolDir(log), create);
}

int CopySpoolJob(CAppLog& log)
{
    const QString spool = GetQvilSpoolDir(log);
    if (spool.isEmpty())
        return 0;
    if (platform::GetWindowsVersion().platformId != 2) {
        log.Error(kLocation, QStringLiteral("ERROR - Windows NT required"));
        return 0;
    }
    QLockFile runLock(FaxPrinterBracket::CopierLockPath());
    const QDeadlineTimer turnDeadline(kRunLockTimeoutMs);
    bool turn = false;
    platform::ProcessId stopped = 0;
    QElapsedTimer stoppedSince;
    while (!(turn = runLock.tryLock(kTurnLookMs)) && !turnDeadline.hasExpired()) {
        // A copier stopped in its copy (kill -STOP, a debugger) keeps the turn until it is
        // continued: no use waiting for it. The job stays on the fax printer.
        if (const platform::ProcessId holder = FaxPrinterBracket::StoppedCopier();
            holder != stopped) {
            stopped = holder;
            stoppedSince.start();
        }
        if (stopped != 0 && stoppedSince.elapsed() >= FaxPrinterBracket::kStoppedCopierGraceMs) {
            log.Error(kLocation,
                QStringLiteral("the spool copier of process %1 is stopped in its copy and keeps "
                               "the copiers' turn; nothing copied")
                    .arg(stopped));
            return 0;
        }
    }
    if (!turn) {
        log.Error(kLocation, QStringLiteral("another copy did not end; nothing copied"));
        return 0;
    }

    pp::PrinterHandle printer = 0;
    if (pp::OpenPrinter(QString::fromUtf16(kFaxPrinter), pp::kPrinterAccessUse, &printer) != 0) {
        log.Error(kLocation, QStringLiteral("cannot open the fax printer"));
        return 0;
    }
    pp::JobInfo2 job;
    std::optional<SpoolFolderLock> hold;
    if (!PickJob(printer, spool, log, &job, &hold)) {
        log.Log(1, kLocation, QStringLiteral("no finished job on the fax printer"));
        pp::ClosePrinter(printer);
        return 0;
    }
    QString spoolFile;
    (void)pp::GetSpoolFilePath(printer, job.jobId, &spoolFile);

    // A damaged spool file stays with its job for a look; no page of it is written.
    const auto pages = pp::spoolfile::ReadPages(spoolFile);
    if (!pages) {
        log.Error(kLocation,
            QStringLiteral("job %1: the spool file %2 %3; the job is left in place")
                .arg(job.jobId)
                .arg(spoolFile, pp::spoolfile::ReadErrorText(pages.error())));
        pp::JobInfo1 mark;
        if (pp::GetJob(printer, job.jobId, &mark) == 0) {
            mark.statusText = QString::fromUtf16(kBadSpoolFileStatus);
            (void)pp::SetJob(printer, job.jobId, 1, &mark, 0);
        }
        pp::ClosePrinter(printer);
        return 0;
    }

    QFile in(spoolFile);
    QStringList written;
    bool ok = in.open(QIODevice::ReadOnly);
    QString why = ok ? QString() : in.errorString();
    const auto writeAll = [&](const QString& folder, int number) {
        for (const pp::spoolfile::PageSpan& span : *pages) {
            if (!ok)
                break;
            QString name;
            const QByteArray page = in.seek(span.offset) ? in.read(span.size) : QByteArray();
            if (page.size() != qsizetype(span.size))
                why = in.errorString();
            ok = page.size() == qsizetype(span.size)
                && WritePage(folder, page, &number, &name, &why);
            if (ok)
                written.append(name);
        }
    };
    const auto deleteJob = [&] {
        const bool deleted = pp::SetJob(printer, job.jobId, 0, nullptr, pp::kJobControlDelete) == 0;
        pp::ClosePrinter(printer);
        if (!deleted)
            log.Error(kLocation,
                QStringLiteral("job %1: its pages are taken, but the job cannot be deleted from "
                               "the fax printer")
                    .arg(job.jobId));
        return deleted;
    };
    const auto failed = [&](const QString& folder) {
        // Half a job would be faxed as if whole: take its pages back and keep the job.
        for (const QString& name : written)
            QFile::remove(name);
        TellCopyFailure(log, job, folder, why);
        pp::ClosePrinter(printer);
        return 0;
    };

    // A run's own job: the spool folder is held (PickJob) while the pages go in, so a take-over
    // of the folder (the run ended meanwhile) waits for them and then drops them, rather than
    // leaving them to the next run's fax.
    const QString run = job.printedFor;
    if (!run.isEmpty()) {
        // What a copier killed before its commit left goes (a commit's work folder stays).
        SpoolJobs::Tidy(spool);
        // The pages are the run's whole job or none of it: written in a work folder, committed
        // with the job's identity by one record, then put into the spool folder. A copier that
        // ended after the commit left them for this one to put in place, never to write again.
        SpoolJobs::PlacedPages placed = SpoolJobs::PlacePrinted(spool, job.jobId, job.submitted);
        const bool before = placed.committed;
        if (!before) {
            const QString work = SpoolJobs::BeginHome(spool, &why);
            ok = ok && !work.isEmpty();
            if (ok)
                writeAll(work, SpoolJobs::NextPrintedPageNumber(spool));
            if (!ok
                || !SpoolJobs::CommitPrinted(
                    spool, work, job.jobId, job.submitted, job.document, run)) {
                if (!work.isEmpty())
                    QDir(work).removeRecursively();
                written.clear();
                return failed(spool);
            }
            placed = SpoolJobs::PlacePrinted(spool, job.jobId, job.submitted);
        }
        in.close();
        if (!placed.failure.isEmpty()) {
            log.Error(kLocation,
                QStringLiteral("job %1: its pages cannot all be put into %2 (%3); the job is "
                               "left in place")
                    .arg(job.jobId)
                    .arg(spool, placed.failure));
            pp::ClosePrinter(printer);
            return 0;
        }
        FaxPrinterBracket::ForgetCopyFailure(run);
        deleteJob();
        TellCopyWorks(log, job.jobId);
        const QString first = placed.pages.isEmpty() ? QString() : spool + u'/' + placed.pages[0];
        if (before)
            log.Log(1, kLocation,
                QStringLiteral("job %1: its %2 page(s) were written whole by a copier that "
                               "ended; they are in place from %3, none written again")
                    .arg(job.jobId)
                    .arg(placed.pages.size())
                    .arg(first));
        else
            log.Log(1, kLocation,
                QStringLiteral("job %1: %2 page(s) written from %3")
                    .arg(job.jobId)
                    .arg(placed.pages.size())
                    .arg(first));
        return int(placed.pages.size());
    }

    // Another program's job is a fax of its own, never part of a run's: it gets a home of its
    // own in "Jobs", written whole in a work folder that one rename makes its home. The job
    // leaves the fax printer only once its home is there, so a copier killed on the way leaves
    // it on the printer for the next one (the print watcher starts one).
    SpoolJobs::Tidy(spool);
    QString home = SpoolJobs::HomeOfPrinterJob(spool, job.jobId, job.submitted);
    if (!home.isEmpty()) {
        in.close();
        log.Log(1, kLocation,
            QStringLiteral("job %1: its pages are in %2 already").arg(job.jobId).arg(home));
    } else if (pages->empty()) {
        in.close();
        deleteJob();
        log.Error(kLocation,
            QStringLiteral("job %1 (\"%2\") has no page; there is nothing to fax")
                .arg(job.jobId)
                .arg(job.document));
        return 0;
    } else {
        const QString work = SpoolJobs::BeginHome(spool, &why);
        ok = ok && !work.isEmpty();
        if (ok)
            writeAll(work, 1);
        home = ok ? SpoolJobs::CommitHome(spool, work, job.jobId, job.submitted, job.document, &why)
                  : QString();
        in.close();
        if (home.isEmpty()) {
            QDir(work).removeRecursively();
            written.clear();
            return failed(SpoolJobs::JobsFolderIn(spool));
        }
        TellCopyWorks(log, job.jobId);
        log.Log(1, kLocation,
            QStringLiteral("job %1: %2 page(s) written to %3")
                .arg(job.jobId)
                .arg(written.size())
                .arg(home));
    }
    if (deleteJob())
        SignalWatcher(log);
    return int(written.size());
}

} // namespace Jobmirror
