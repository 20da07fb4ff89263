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

/// Starts the main program with "new;1;" from the install folder ("DestDir"), unless the event
/// "FaxPrinter" exists. Returns whether it started one (*pid, when given, gets its id); a failure
/// to start is not reported.
bool StartWizard(platform::ProcessId* pid = nullptr);

/// Puts the fax printer "QvilOutlook" on the print processor and datatype above. Returns false
/// when the printer cannot be opened or read; a failure to write is not reported.
bool SetupFaxPrinter();

/// The print jobs that wait in their homes (foundation/SpoolJobs.h) and the wizards the watcher
/// started for them. A job is offered (the wizard started) once its home is whole and off the
/// fax printer, nobody claimed it, no wizard the watcher started is still on its way to claim
/// one, and no window of the main program is open (a wizard started then would only bring that
/// window to the front). A wizard the watcher started that ends leaving its job unclaimed (it
/// was killed before it sent or cancelled the fax) has the job offered again at once, with a
/// log line; a job is offered at most kMaxOffers times in a watcher's life.
class JobOffers {
public:
    explicit JobOffers(QString spool);
    ~JobOffers();
    JobOffers(const JobOffers&) = delete;
    JobOffers& operator=(const JobOffers&) = delete;

    static constexpr int kMaxOffers = 4;

    /// Offers the job that waits longest when it can be. Returns whether a wizard was started.
    bool Look();
    /// Starts a spool copier when a job has stayed on the fax printer since the last call and
    /// no copier runs (one was killed before it took the job). Returns whether one was started.
    bool TakeStrandedJobs();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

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
/// else sets up the fax printer, creates the hidden window, watches the folder, offers the jobs
/// that wait (printed while no watcher ran), looks again at each report, at the end of each
/// wizard it started and once a second, and runs the event loop until the window is told to end.
int Run();

} // namespace Jobcatch
