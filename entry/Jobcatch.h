#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

/// The print watcher: runs hidden for the whole session and starts the new-fax wizard on the
/// spool folder's page files each time the spool copier reports a job.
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

/// Starts the main program with "new;1;" from the install folder ("DestDir"), unless the event
/// "FaxPrinter" exists. Returns whether it started one; a failure to start is not reported.
bool StartWizard();

/// Puts the fax printer "QvilOutlook" on the print processor and datatype above. Returns false
/// when the printer cannot be opened or read; a failure to write is not reported.
bool SetupFaxPrinter();

/// Looks at the spool folder when no run holds it: page files no job record names are moved
/// to its "Unclaimed" folder (one log line), records whose pages are gone are dropped (one log
/// line). Returns whether pages of a recorded job wait there, taken by a wizard or not. Nothing
/// is touched while a run holds the folder. *records (when given) gets the records whose pages
/// wait. Job records and held jobs: foundation/SpoolJobs.h.
bool SortWaitingPages(const QString& spool, QStringList* records = nullptr);

/// Whether a job is held in the spool folder.
bool HasHeldJobs(const QString& spool);

/// When the spool folder has no page file and no run holds it, puts the pages of the job held
/// longest into it, recorded as that job's, and takes the job out of the held ones. Returns
/// whether it did; *taken (when given) gets the held folder the job came from.
bool TakeUpHeldJob(const QString& spool, QString* taken = nullptr);

/// What the watcher does at its start and at each report: the wizard starts for pages that
/// wait in the spool folder, for a held job taken up, or (nothing held) as the report asks.
/// The first report after the watcher took up a held job and started the wizard for it on its
/// own starts nothing while only that job's pages wait and no other job is held: it is that
/// job's own report. Returns whether it started the wizard.
bool OfferWaitingJob(const QString& spool);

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

/// The whole program: ends at once (returning 0) when a watcher runs already in this session;
/// else sets up the fax printer, creates the hidden window, watches the folder, starts the
/// wizard for a job that was reported while no watcher ran, and runs the event loop until the
/// window is told to end.
int Run();

} // namespace Jobcatch
