#include "rendering/mPrintPDF.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "outside/imaging/PdfViewer.h"
#include "platform/core/ChangeWatch.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"
#include "rendering/CPrinterInfo.h"
#include "rendering/CPrinterJobs.h"
#include "rendering/FaxJob.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/PrintStrategy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace mPrintPDF {

namespace {

namespace win = platform::windows;

const QString kPrintPDFSource = QStringLiteral("PrintPDF");
const QString kWait1 = QStringLiteral("1. Waiting creation of Acrobat window");
const QString kWait2 = QStringLiteral("2. Waiting of loading printing document in the Acrobat");
const QString kWait3 = QStringLiteral("3. Waiting of unloading printed document from the Acrobat");

int g_pollCount = 30000;
int g_printTimeoutMs = 2 * 60 * 1000;

// A user who is asked to close the viewer is asked this often before it is closed for them:
// the viewer here has no window of its own the user could close.
constexpr int kCloseRequests = 3;

QString GetWindowCaption(platform::Hwnd window)
{
    const auto info = win::GetWindowInfo(window);
    if (!info)
        return {};
    const qsizetype nul = info->caption.indexOf(QChar(0));
    return nul < 0 ? info->caption : info->caption.left(nul);
}

// The viewer's caption without the document it shows. A viewer found when it already shows the
// document it was just asked to print would otherwise be taken as idle with that document, and
// waited on until it shows it again after the print, which it never does.
QString IdleCaption(const QString& caption)
{
    const qsizetype dash = caption.lastIndexOf(u" - ");
    if (dash < 0)
        return caption;
    const QString name = caption.mid(dash + 3).trimmed();
    return name.startsWith(u'[') && name.endsWith(u']') ? caption.left(dash) : caption;
}

void Info(const QString& text)
{
    mLogger::LogInfo(kPrintPDFSource, text);
}

void Hide(platform::Hwnd window, const QString& line)
{
    Info(line);
    win::ShowWindow(window, win::kSwHide);
}

bool IsFaxPrinter(const CPrinterInfo& printer)
{
    return printer.DeviceName().compare(FaxPrinterBracket::kFaxPrinter, Qt::CaseInsensitive) == 0;
}

// The jobs the print waits for. On the fax printer they are this run's only: another
// program's job, held spooling by a program that stopped, says nothing of this document.
int JobCount(CPrinterInfo& printer)
{
    return IsFaxPrinter(printer) ? FaxPrinterBracket::PendingJobs() : printer.Jobs().Count();
}

// The viewer is asked to close again after this long, within this budget in all.
constexpr int kCloseRequestMs = 1000;
constexpr int kCloseBudgetMs = 5000;

// A long document spools for minutes: a line now and then says how far it has come.
constexpr int kProgressLineMs = 10000;

int SpooledPages(CPrinterJobs& jobs)
{
    int pages = 0;
    for (const auto& job : jobs.NewEnum())
        pages += job ? job->TotalPages() : 0;
    return pages;
}

// The document has reached the printer: wait until its queue is empty.
void ExitByPrinterJobs(CPrinterInfo& printer, const QString& wait)
{
    Info(u"ExitByPrinterJobs: " + wait);
    QElapsedTimer waited;
    waited.start();
    if (const platform::Hwnd viewer = FindAcrobatWindow())
        Hide(viewer, QStringLiteral("3Hiding acrobat window"));
    qint64 nextLine = kProgressLineMs;
    QTimer progressLine;
    progressLine.start(kProgressLineMs);
    const auto progress = [&] {
        if (waited.elapsed() < nextLine)
            return;
        nextLine += kProgressLineMs;
        printer.Jobs().Refresh();
        Info(QStringLiteral("ExitByPrinterJobs: %1 page(s) spooled after %2 s")
                 .arg(SpooledPages(printer.Jobs()))
                 .arg(waited.elapsed() / 1000));
    };
    bool empty = false;
    if (IsFaxPrinter(printer)) {
        // The fax printer's own wait: a job whose copier was lost gets another at once, and a
        // copier that takes nothing ends the wait with its reason, which the run then says.
        QString failure;
        empty = FaxPrinterBracket::WaitForQueue(g_printTimeoutMs, progress, &failure);
        if (!failure.isEmpty()) {
            Info(u"ExitByPrinterJobs: " + failure);
            return;
        }
    } else {
        // Woken by each change of the queue, and now and then for the progress line.
        platform::ChangeWatch watch;
        platform::print::WatchJobs(watch);
        empty = watch.WaitUntil(
            [&] {
                progress();
                return JobCount(printer) == 0;
            },
            g_printTimeoutMs, platform::forms::DoEventsOrWait);
    }
    if (!empty) {
        mLogger::LogError(
            0, QStringLiteral("the printer's queue did not empty in time"), kPrintPDFSource);
        return;
    }
    Info(QStringLiteral("ExitByPrinterJobs: the queue is empty after %1 s")
             .arg(waited.elapsed() / 1000));
}

void ExitByTimeOut(const QString& wait)
{
    mLogger::LogInfo(kPrintPDFSource, u"ExitByTimeOut: " + wait);
    platform::Hwnd viewer = FindAcrobatWindow();
    if (viewer != 0)
        win::ShowWindow(viewer, win::kSwShowMinimized);
    for (int asked = 0; viewer != 0 && asked < kCloseRequests; ++asked) {
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_CLOSE_ACROBAT")),
            platform::forms::kMbOk, QCoreApplication::applicationName(), 0);
        viewer = FindAcrobatWindow();
        if (viewer != 0)
            CloseAcrobat();
        viewer = FindAcrobatWindow();
    }
    if (viewer != 0)
        mLogger::LogError(0, QStringLiteral("the PDF viewer did not close"), kPrintPDFSource);
}

} // namespace

bool ParseAcrobatCaption(const QString& title)
{
    if (!title.startsWith(imaging::kPdfViewerIdleCaption))
        return false;
    const QString rest = title.mid(imaging::kPdfViewerIdleCaption.size());
    const qsizetype dash = rest.lastIndexOf(u" - ");
    if (dash < 0)
        return true;
    const QString name = rest.mid(dash + 3).trimmed();
    return name.startsWith(u'[') && name.endsWith(u']');
}

platform::Hwnd FindAcrobatWindow()
{
    for (const win::WindowInfo& window : win::EnumWindows()) {
        const QString caption = GetWindowCaption(window.handle);
        if (!caption.isEmpty() && ParseAcrobatCaption(caption))
            return window.handle;
    }
    return 0;
}

namespace {

// Follows the viewer through the print of one document; false when a wait ended at its bound.
bool FollowViewer(platform::Hwnd viewer, QString idle, CPrinterInfo& printer)
{
    // Each wait looks again when a window or the printer's queue changes.
    platform::ChangeWatch watch;
    win::WatchWindows(watch);
    platform::print::WatchJobs(watch);

    Info(kWait1);
    if (viewer != 0) {
        Hide(viewer, QStringLiteral("1Hiding acrobat window"));
    } else {
        bool queued = false;
        watch.WaitUntil(
            [&] {
                viewer = FindAcrobatWindow();
                queued = viewer == 0 && JobCount(printer) > 0;
                return viewer != 0 || queued;
            },
            g_pollCount);
        if (queued) {
            ExitByPrinterJobs(printer, kWait1);
            return true;
        }
        if (viewer == 0) {
            ExitByTimeOut(kWait1);
            return false;
        }
        idle = IdleCaption(GetWindowCaption(viewer));
        Hide(viewer, QStringLiteral("1Hiding acrobat window"));
    }

    Info(kWait2);
    QString caption;
    bool queued = false;
    const bool loaded = watch.WaitUntil(
        [&] {
            caption = GetWindowCaption(viewer);
            if (caption.isEmpty() || caption != idle)
                return true;
            queued = JobCount(printer) > 0;
            return queued;
        },
        g_pollCount, platform::forms::DoEventsOrWait);
    if (!loaded) {
        ExitByTimeOut(kWait2);
        return false;
    }
    if (caption.isEmpty()) {
        Info(kWait2 + u"- [No Acrobat Window]");
        return true;
    }
    if (queued) {
        ExitByPrinterJobs(printer, kWait2);
        return true;
    }

    Hide(viewer, QStringLiteral("2Hiding acrobat window"));
    Info(kWait3);
    // A document that never closes must not hold the fax for ever.
    queued = false;
    const bool unloaded = watch.WaitUntil(
        [&] {
            FaxPrinterBracket::TellQueuedPages();
            caption = GetWindowCaption(viewer);
            if (caption.isEmpty() || caption == idle)
                return true;
            queued = JobCount(printer) > 0;
            return queued;
        },
        g_printTimeoutMs, platform::forms::DoEventsOrWait);
    if (!unloaded) {
        ExitByTimeOut(kWait3);
        return false;
    }
    if (caption.isEmpty())
        Info(kWait3 + u"- [No Acrobat Window]");
    else if (queued)
        ExitByPrinterJobs(printer, kWait3);
    return true;
}

} // namespace

void PrintPDF(const QString& file, platform::Hwnd owner, CPrinterInfo& printer)
{
    platform::Hwnd viewer = FindAcrobatWindow();
    const QString idle = viewer != 0 ? IdleCaption(GetWindowCaption(viewer)) : QString();
    std::int32_t error = 0;
    platform::ProcessId pid = 0;
    // The result is not looked at: when nothing starts, the first wait ends at its limit.
    (void)platform::shell::ShellExecuteEx(owner, QStringLiteral("printto"), file,
        platform::process::QuoteArgument(printer.DeviceName()), QString(), 0, &pid, &error);
    std::optional<platform::process::ProcessWatch> helper;
    if (pid != 0)
        helper.emplace(pid);
    if (!FollowViewer(viewer, idle, printer) || !helper)
        return;
    // A program that prints by handing the document to the viewer ends once the viewer has
    // answered it, and with the answer comes the reason of a print that failed; the viewer's
    // idle caption or an emptied queue can come first. A viewer started to print stays.
    const auto window = win::GetWindowInfo(FindAcrobatWindow());
    if (window && window->process == pid)
        return;
    if (!mPrintDocuments::WaitForProcessEnd(*helper, g_printTimeoutMs))
        mLogger::LogError(
            0, QStringLiteral("the PDF print helper did not end in time"), kPrintPDFSource);
}

void CloseAcrobat()
{
    platform::ChangeWatch watch;
    win::WatchWindows(watch);
    QDeadlineTimer budget(kCloseBudgetMs);
    platform::Hwnd viewer = FindAcrobatWindow();
    while (viewer != 0 && !budget.hasExpired()) {
        Info(QStringLiteral("Post WM_CLOSE to Acrobat Window"));
        // Posted: the viewer answers at once and closes afterwards, which its window's going
        // tells.
        (void)win::SendCopyData(viewer, 0, imaging::kWmClose, {}, nullptr, 1000);
        watch.WaitUntil([&viewer] { return FindAcrobatWindow() != viewer; },
            int(std::min<qint64>(budget.remainingTime(), kCloseRequestMs)),
            platform::forms::DoEventsOrWait);
        viewer = FindAcrobatWindow();
    }
    if (viewer == 0)
        return;
    Info(QStringLiteral("Close Acrobat Window: exit by timeout"));
    win::ShowWindow(viewer, win::kSwShowMinimized);
}

void CloseOpenedAcrobat()
{
    if (!PdfViewerOpened)
        return;
    CloseAcrobat();
    PdfViewerOpened = false;
}

void SetWaitLimits(int pollCount, int printTimeoutMs)
{
    g_pollCount = pollCount;
    g_printTimeoutMs = printTimeoutMs;
}

} // namespace mPrintPDF
