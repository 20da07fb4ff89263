#include "rendering/FaxPrinterBracket.h"

#include "foundation/mLogger.h"
#include "platform/core/ChangeWatch.h"
#include "platform/forms/Ui.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "rendering/CPrinterInfo.h"

#include <QElapsedTimer>

namespace pp = platform::print;

namespace {

int g_queueTimeoutMs = 2 * 60 * 1000;
std::function<void(int)> g_queuedPages;
int g_toldPages = 0;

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
    // Only the user's own choice is kept: without one the default follows CUPS again at the
    // end, and CUPS (with its thirty libraries) is not asked on the way to every fax.
    QString current;
    if (pp::GetChosenDefaultPrinter(&current) == 0)
        m_savedPrinter = current;
    CPrinterInfo printer;
    printer.SetDeviceName(kFaxPrinter);
    printer.SetIsDefault(true);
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
    // The capture of a job that never leaves the queue must not hold the fax for ever.
    platform::ChangeWatch watch;
    pp::WatchJobs(watch);
    QElapsedTimer waited;
    waited.start();
    const bool taken = watch.WaitUntil(
        [] {
            TellQueuedPages();
            return PendingJobs() == 0;
        },
        g_queueTimeoutMs, platform::forms::DoEventsOrWait);
    if (taken) {
        mLogger::LogInfo(QStringLiteral("FaxPrinterBracket::Close"),
            QStringLiteral("the fax printer's queue is empty after %1 ms").arg(waited.elapsed()));
    } else {
        mLogger::LogError(0, QStringLiteral("the fax printer's queue did not empty in time"),
            QStringLiteral("FaxPrinterBracket::Close"));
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

namespace {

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
    std::vector<pp::JobInfo1> jobs;
    int pending = 0;
    if (pp::EnumJobs(handle, 0, 0xFFFFFFFF, &jobs) == 0) {
        for (const pp::JobInfo1& job : jobs) {
            if (job.statusText.isEmpty())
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
    std::vector<pp::JobInfo1> jobs;
    int pages = 0;
    if (pp::EnumJobs(handle, 0, 0xFFFFFFFF, &jobs) == 0) {
        for (const pp::JobInfo1& job : jobs)
            pages += int(job.totalPages);
    }
    pp::ClosePrinter(handle);
    if (pages > g_toldPages) {
        g_toldPages = pages;
        g_queuedPages(pages);
    }
}
