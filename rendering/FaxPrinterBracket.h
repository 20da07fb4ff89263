#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::kernel {
class NamedEvent;
}
namespace platform::print {
class PrintingRun;
} // namespace platform::print
namespace platform::process {
class HelpersEndWithRun;
} // namespace platform::process

/// The stretch of one print job to the fax printer: while it is open the fax printer
/// "QvilOutlook" is the default printer (so any program printing to "the default printer"
/// prints to it), the named event "FaxPrinter" exists (so the print watcher starts no
/// second wizard), and this process and the programs it starts print for this run
/// (platform::print::PrintingRun), whose jobs the print capture puts into the run's spool folder; a
/// job another program prints meanwhile is held for the watcher. The programs it starts meanwhile
/// (the print helper, the browser) end with this run. Closing waits until the fax
/// printer's print capture has taken the job, then restores the previous default printer: the
/// user's choice, or none.
class FaxPrinterBracket {
public:
    FaxPrinterBracket();
    /// Closes the bracket when it is still open.
    ~FaxPrinterBracket();
    FaxPrinterBracket(const FaxPrinterBracket&) = delete;
    FaxPrinterBracket& operator=(const FaxPrinterBracket&) = delete;

    /// Saves the user's choice of default printer, makes the fax printer the default, creates
    /// the event and prints for this run. Where the spooler's store refuses the fax printer as
    /// the default (another program holds it), StoreRefused() says why: a print would be
    /// refused as well.
    void Open();
    /// Why the spooler's store refused Open's change of the default printer, in a line a user
    /// can read ("the print spooler's store is held by process 4711 (python3), which is
    /// stopped"); "" when it did not.
    const QString& StoreRefused() const { return m_storeRefused; }
    /// Waits until the fax printer has no job of this run left that its capture can take
    /// (WaitForQueue, at most the queue time-out; a time-out is logged and returns false),
    /// resets and closes the event, prints for the run it printed for before, and restores the
    /// saved choice (without one, forgets the fax printer as the default). When a wait for the
    /// queue gave up while the bracket was open (WaitForQueue), it does not wait again: false,
    /// and Failure() says why. Does nothing when not open.
    bool Close();
    bool IsOpen() const { return m_open; }
    /// Why the last Close returned false, in a line a user can read; "" when it did not.
    const QString& Failure() const { return m_failure; }

    /// The fax printer's jobs that its capture can still take, of the run this process prints
    /// for (platform::print::PrintingFor; every job when it prints for none): another program's
    /// job, one still spooling included, is not this run's to wait for. Jobs the capture marked
    /// as damaged stay queued and are not counted, and jobs a program that has ended left
    /// spooling are removed first (RemoveAbandonedJobs).
    static int PendingJobs();
    /// Waits, pumping, until PendingJobs is 0, at most timeoutMs, looking at the queue at each
    /// of its changes and at least once a second; look runs at each look. A job that stays on
    /// the fax printer while no spool copier runs (its copier was killed before it took it) has
    /// another copier started for it; when a copier this wait started ended without taking any
    /// job, a copier left why it could not take one of the run's jobs (LeaveCopyFailure), or the
    /// copier that holds the copiers' turn stays stopped (kill -STOP, a debugger: it lets go
    /// only once continued; kStoppedCopierGraceMs), the wait gives up at once, and so does
    /// every later wait while the bracket that is open stays open. True when the queue emptied;
    /// false at the bound (*failure "") or when it gave up (*failure says why, in a line a user
    /// can read).
    static bool WaitForQueue(int timeoutMs, const std::function<void()>& look, QString* failure);
    /// Removes the fax printer's jobs that a program that has ended was still spooling (killed
    /// while it printed, as a run killed with its print helper leaves its job): nobody can finish
    /// them, and no fax may wait for them. One warning line of the log for each. Returns how
    /// many went.
    static int RemoveAbandonedJobs();
    /// Bounds the queue wait of Close (default two minutes).
    static void SetQueueTimeoutMs(int timeoutMs);

    /// The lock file a spool copier holds while it works (copiers take turns by it), so a look
    /// can tell whether one runs.
    static QString CopierLockPath();
    /// Whether a spool copier of this root holds its lock now.
    static bool CopierRuns();
    /// The spool copier that holds the copiers' lock and is stopped (kill -STOP, a debugger):
    /// no copier takes a job until it is continued; 0 when none is.
    static platform::ProcessId StoppedCopier();
    /// How long a copier must have been seen stopped before a wait for it gives up: one stopped
    /// for a moment (a debugger's step, a shell's Ctrl+Z and "fg") goes on by itself.
    static constexpr int kStoppedCopierGraceMs = 5000;
    /// Starts the fax printer's print processor program (the spool copier) on its own, as the
    /// spooler does after each job: it takes the oldest job that is ready. False, with *why,
    /// when the fax printer has no such program or it cannot be started.
    static bool StartCopier(platform::ProcessId* pid, QString* why);

    /// Leaves why a spool copier could not take a job a run printed (where, and the system's
    /// words: "... /QvilSpool: No space left on device") for that run's wait for the queue,
    /// which then gives up at once with it rather than start copiers that fail the same way.
    /// One note a run, in the run folder; those of runs that print no more go meanwhile. False,
    /// with *why, when it cannot be written.
    static bool LeaveCopyFailure(
        const QString& run, std::uint32_t job, const QString& reason, QString* why);
    /// Forgets the run's note: a copier took its job after all.
    static void ForgetCopyFailure(const QString& run);

    /// Told the pages in the fax printer's queue each time their number has grown, while a
    /// wait of the rendering watches the queue (a long document shows that it moves); counting
    /// starts again at each call. An empty handler ends the telling.
    static void SetQueuedPagesHandler(std::function<void(int pages)> handler);
    /// Tells the handler when the queue's pages grew since it last told.
    static void TellQueuedPages();

    static inline const QString kFaxPrinter = QStringLiteral("QvilOutlook");

private:
    bool m_open = false;
    QString m_failure;
    QString m_storeRefused;
    QString m_savedPrinter;
    std::unique_ptr<platform::kernel::NamedEvent> m_event;
    std::unique_ptr<platform::print::PrintingRun> m_printing;
    std::unique_ptr<platform::process::HelpersEndWithRun> m_helpersEnd;
};
