#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

/// The print watcher: runs hidden for the whole session and starts the new-fax wizard for each
/// print job another program printed to the fax printer, as the spool copier reports it.
namespace Jobcatch {

/// Its hidden window, which the spool copier signals.
inline constexpr char16_t kWindowClass[] = u"JOBCATCH";
inline constexpr char16_t kWindowTitle[] = u"Jobcatch";
/// The signal: a WM_SETTEXT (it carries no text; its arrival is what counts).
constexpr std::uint32_t kWmSetText = 0x000C;
/// WM_COMMAND with this identifier ends the watcher.
constexpr std::uint32_t kWmCommand = 0x0111;
constexpr std::uint32_t kCommandExit = 105;
/// Held by the main program while it prints to the fax printer itself.
inline constexpr char16_t kFaxPrinterEvent[] = u"FaxPrinter";
/// What the fax printer's print path needs.
inline constexpr char16_t kPrintProcessor[] = u"derazoz";
inline constexpr char16_t kDatatype[] = u"NT EMF 1.008";

/// The variable through which the watcher names, to the wizard it starts, the job it offers: the
/// name of the job's home below the spool folder's "Jobs" (SpoolJobs::ClaimWaitingJob).
inline constexpr char kPrintJobVariable[] = "QVIL_PRINT_JOB";

enum class WizardStart {
    Started,
    Printing, ///< the main program prints to the fax printer ("FaxPrinter"): nothing started
    Failed, ///< the main program could not be started
};
/// Starts the main program with "new;1;" from the install folder ("DestDir") for the job whose
/// home is named job (the one printed first for ""), unless the event "FaxPrinter" exists.
/// *pid gets the started process's id; *why, when given, says why a start failed.
WizardStart StartWizard(
    const QString& job = {}, platform::ProcessId* pid = nullptr, QString* why = nullptr);

/// How long a report or a question to the watcher waits: its window answers at once.
constexpr int kReportTimeoutMs = 10000;
/// A report's reason or detail: one line of a bounded length.
QString OneLineOf(const QString& text);

/// What the wizard the watcher started for a job tells it, as a WM_COPYDATA to the watcher's
/// window with dwData kWizardReport and the UTF-8 text "<outcome>\n<process id>\n<detail>".
/// A wizard that ends without a report never showed its job (it was killed, or it could not
/// start: no display).
constexpr std::uint32_t kWizardReport = 0x4A430001;
enum class WizardOutcome {
    Shown, ///< the wizard shows the job: its end without sending or cancelling spends an offer
    Waits, ///< it let the job go: another run of the main program is open or makes a fax
    Failed, ///< it could not show the job; the detail says why
};
/// For the wizard started for a job: tells the watcher of this root (the variable above names
/// the job); nothing when no watcher runs or the run was not started for a job.
void ReportToWatcher(WizardOutcome outcome, const QString& detail = {});

/// A watcher started in the session of one that runs already (the tray starts one at each of
/// its starts) sends this (WM_COPYDATA, no data) and ends: the running one offers every job that
/// waits at once, those it held back included.
constexpr std::uint32_t kOfferAgain = 0x4A430002;

/// A spool copier that cannot write a job's pages reports it (WM_COPYDATA with this dwData and
/// "failed\n<reason>"), and one that wrote them "copied": the answer is 1 for a failure that is
/// news (not the one reported last) and for a copy that ends a failure reported before.
constexpr std::uint32_t kCopyReport = 0x4A430003;
/// Whether a copier's failure is news to tell: no watcher runs, or it is not the failure the
/// watcher was told last (the watcher starts a copier every other second while a job stays on
/// the fax printer, so the same failure would be told every time).
bool CopyFailureIsNews(const QString& reason);
/// Whether a copy that succeeded ends a failure told before.
bool CopyEndsFailure();

/// Hands a command to the tray's hidden window (WmCopyDataCommand); false when no tray runs or
/// it did not take the command.
bool TellTray(const QString& command);

/// Puts the fax printer "QvilOutlook" on the print processor and datatype above. Returns false
/// when the printer cannot be opened or read; a failure to write is not reported.
bool SetupFaxPrinter();

/// The print jobs that wait in their homes (foundation/SpoolJobs.h) and the wizards the watcher
/// started for them. A job is offered (a wizard started for it, naming it) once its home is whole
/// and off the fax printer, nobody claimed it, no wizard the watcher started is still on its way
/// to show one, and no run of the main program goes on (a window of it is open, or it makes a
/// fax: a wizard started then would only bring that window to the front or wait for the run).
/// A job that waits for such a run is told: the log at once, naming the run and what it shows,
/// and the tray once a wait, when it has waited kRunWaitToldAfterS (a run that hangs, or waits
/// for a click, would hold it for good).
///
/// A wizard that showed its job and ended without sending or cancelling it (killed, the
/// session ended) has the job offered again at once, at most kMaxOffers times until the tray
/// starts again. A wizard that never showed its job (it could not start, no display, its pages
/// could not be copied) is no refusal of the user's: the job is offered again after a pause that
/// grows (kPausesS, the last repeated), and the user is told once per reason where they look
/// (the tray's balloon; the log where no tray runs). A wizard that let its job go for another
/// run has it offered once that run is over. Every pause and count ends when the tray starts.
class JobOffers {
public:
    explicit JobOffers(QString spool);
    ~JobOffers();
    JobOffers(const JobOffers&) = delete;
    JobOffers& operator=(const JobOffers&) = delete;

    static constexpr int kMaxOffers = 4;
    /// A job that waits for a run of the main program is told in the tray once it has waited
    /// this long (the log says it at once).
    static constexpr int kRunWaitToldAfterS = 60;
    /// Seconds before a job whose wizard did not show it is offered again, the n-th time in a
    /// row at kPausesS[n - 1]; the last one repeats.
    static constexpr int kPausesS[] = { 10, 30, 60, 120, 300, 600 };

    /// Offers the job that waits longest when it can be. Returns whether a wizard was started.
    bool Look();
    /// How long a job waits for a run before the tray is told (default kRunWaitToldAfterS).
    void SetRunWaitToldAfterMs(int ms);
    /// A wizard's report (kWizardReport); false for a text that is not one.
    bool Report(const QByteArray& text);
    /// The tray started: every job that waits is offered again at once.
    void OfferAgain();
    /// A copier's report (kCopyReport): whether it is news.
    bool CopyReport(const QByteArray& text);
    /// Called when a wizard that did not show its job ended and the display this watcher's
    /// wizards open on is gone: the watcher's session is over.
    void SetDisplayGoneHandler(std::function<void(const QString& display)> handler);
    /// Starts a spool copier when a job has stayed on the fax printer since the last call and
    /// no copier runs (one was killed before it took the job). Returns whether one was started.
    bool TakeStrandedJobs();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Whether two reasons a job is held back for are the same to the user: they may differ by a
/// process id or a folder's name only (each try's wizard has its own).
bool SameReason(const QString& one, const QString& other);

/// The "DetectingDirectory" of a spool folder (no trailing separator), created when create is
/// true; "" for an empty spool folder.
QString DetectingFolderIn(const QString& spool, bool create);

/// The spool folder's "DetectingDirectory", created (with the spool folder) when create is
/// true; "" when no spool folder is configured.
QString GetDetectingDirectory(bool create);

/// Watches the detecting folder on a thread of its own: each change of a file name there calls
/// onChange (on that thread). A folder that is removed is made again and watched again; its
/// removal calls nothing. Without a spool folder, or when the folder cannot be watched, the
/// thread ends at once and nothing is ever called.
class FolderWatcher {
public:
    /// Returns once the folder is watched, or the thread gave up.
    explicit FolderWatcher(std::function<void()> onChange);
    /// Stops the thread and waits for it.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    /// Whether the thread is still watching (false once it gave up).
    bool Watching() const { return m_watching.load(); }

private:
    void Run();

    std::function<void()> m_onChange;
    std::atomic<bool> m_watching { true };
    int m_stopPipe[2] = { -1, -1 };
    std::promise<void> m_started;
    std::thread m_thread;
};

/// The whole program. When a watcher runs already: one of this session (its display, Wayland
/// display, platform and session id are this one's) is told to offer the jobs that wait again
/// (kOfferAgain) and this copy ends at once, returning 0; one of another session, or whose
/// display is gone, is ended and this copy takes its place. Then it sets up the fax printer,
/// creates the hidden window, watches the folder, offers the jobs that wait (printed while no
/// watcher ran), looks again at each report, at the end of each wizard it started and once a
/// second, and runs the event loop until the window is told to end. A watcher that cannot run
/// (its mutex or its window cannot be made: a full disk, say) says why in the log and on the
/// standard error and returns 1.
int Run();

} // namespace Jobcatch
