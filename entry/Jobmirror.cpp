#include "entry/Jobmirror.h"

#include "app_log/CAppLog.h"
#include "entry/Jobcatch.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "platform/core/WindowsVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"
#include "platform/windows/WindowTable.h"
#include "rendering/SpoolPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace pp = platform::print;

namespace Jobmirror {

namespace {

const QString kLocation = QStringLiteral("Jobmirror");
// Runs started for jobs spooled at once take turns, so no two take the same job.
constexpr int kRunLockTimeoutMs = 120000;

// The oldest job that is complete and has not been found damaged: one run takes one job, so
// jobs spooled one after another reach the folder in printing order.
bool PickJob(pp::PrinterHandle printer, pp::JobInfo2* picked)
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
// replaced. The page appears under its name only once it is complete.
bool WritePage(const QString& folder, const QByteArray& page, int* number, QString* written)
{
    const QString temp = folder + QStringLiteral("/.Jobmirror-%1.part").arg(::getpid());
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page) != page.size()
        || !file.flush()) {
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
    QFile::remove(temp);
    return false;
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
    QLockFile runLock(platform::RootFolderPath(platform::RootFolder::Run) + u"/Jobmirror.lock");
    if (!runLock.tryLock(kRunLockTimeoutMs)) {
        log.Error(kLocation, QStringLiteral("another copy did not end; nothing copied"));
        return 0;
    }

    pp::PrinterHandle printer = 0;
    if (pp::OpenPrinter(QString::fromUtf16(kFaxPrinter), pp::kPrinterAccessUse, &printer) != 0) {
        log.Error(kLocation, QStringLiteral("cannot open the fax printer"));
        return 0;
    }
    pp::JobInfo2 job;
    if (!PickJob(printer, &job)) {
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

    // The main program holds this event while it prints to the fax printer itself, and drops
    // it as soon as the job is gone: look before deleting, or its own pages start a wizard.
    const bool ownPrinting
        = platform::kernel::NamedEvent::Open(QStringLiteral("FaxPrinter")) != nullptr;

    QFile in(spoolFile);
    QStringList written;
    bool ok = in.open(QIODevice::ReadOnly);
    const auto writeAll = [&](const QString& folder) {
        int number = qMax(SpoolPages::HighestPageNumber(folder), 0) + 1;
        for (const pp::spoolfile::PageSpan& span : *pages) {
            if (!ok)
                break;
            QString name;
            const QByteArray page = in.seek(span.offset) ? in.read(span.size) : QByteArray();
            ok = page.size() == qsizetype(span.size) && WritePage(folder, page, &number, &name);
            if (ok)
                written.append(name);
        }
    };
    const auto names = [&] {
        QStringList list;
        for (const QString& name : written)
            list << QFileInfo(name).fileName();
        return list;
    };
    // A job joins no other: while the spool folder has another job's pages, or a wizard's run
    // holds it (and would empty it at its end), the job is held apart for the watcher.
    bool direct = ownPrinting;
    if (ownPrinting) {
        writeAll(spool);
        // Only the title is recorded: the pages are the printing run's, not a job to offer.
        if (ok
            && !SpoolJobs::RecordPrinted(spool, QString::number(job.jobId), names(), job.document))
            log.Error(kLocation,
                QStringLiteral("job %1: cannot record the title of its pages").arg(job.jobId));
    } else
        SpoolFolderLock::WhenUnused(spool, [&] {
            if (SpoolPages::HighestPageNumber(spool) >= 0)
                return;
            direct = true;
            SpoolJobs::DropJobRecords(spool);
            writeAll(spool);
            // Recorded with its pages, before any other process may look at the folder: a run
            // that takes it over holds a recorded job for the watcher, and a watcher that starts
            // later offers it alone.
            ok = ok
                && SpoolJobs::RecordJob(spool, QString::number(job.jobId), names(), job.document);
        });
    QString held;
    if (!direct) {
        held = SpoolJobs::NewHeldJobFolder(spool, job.jobId);
        // Written aside first: the watcher takes up only a whole job.
        const QString part
            = SpoolJobs::JobsFolderIn(spool) + QStringLiteral("/.part-%1").arg(::getpid());
        QDir(part).removeRecursively();
        ok = ok && QDir().mkpath(part);
        if (ok)
            writeAll(part);
        ok = ok && SpoolJobs::WriteHeldJobTitle(part, job.document);
        ok = ok && QDir().rename(part, held);
        if (!ok)
            QDir(part).removeRecursively();
    }
    if (!ok) {
        // Half a job would be faxed as if whole: take its pages back and keep the job.
        for (const QString& name : written)
            QFile::remove(name);
        if (direct && !ownPrinting)
            SpoolJobs::DropJobRecords(spool);
        log.Error(kLocation,
            QStringLiteral("job %1: the page files cannot be written to %2; the job is left in "
                           "place")
                .arg(job.jobId)
                .arg(spool));
        pp::ClosePrinter(printer);
        return 0;
    }
    in.close();

    const bool deleted = pp::SetJob(printer, job.jobId, 0, nullptr, pp::kJobControlDelete) == 0;
    pp::ClosePrinter(printer);
    if (!deleted)
        log.Error(kLocation,
            QStringLiteral("job %1: its pages are written, but the job cannot be deleted from the "
                           "fax printer")
                .arg(job.jobId));
    if (!direct) {
        log.Log(1, kLocation,
            QStringLiteral("job %1: %2 page(s) held in %3 while the spool folder has another "
                           "job's pages")
                .arg(job.jobId)
                .arg(written.size())
                .arg(held));
        if (deleted)
            SignalWatcher(log);
        return int(written.size());
    }
    log.Log(1, kLocation,
        QStringLiteral("job %1: %2 page(s) written from %3")
            .arg(job.jobId)
            .arg(written.size())
            .arg(written.value(0)));
    if (deleted && !ownPrinting)
        SignalWatcher(log);
    return int(written.size());
}

} // namespace Jobmirror
