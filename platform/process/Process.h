#pragma once

#include "platform/core/Types.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

/// Starting programs, waiting for them and listing them. The suite's programs pass one-string
/// command lines as Windows does; they are split once, here, by the Windows rules, and the
/// text after the program name also reaches the new process unchanged (CommandLineTail), so a
/// main-program command line with ";", "#", quotes and blanks arrives byte for byte.
namespace platform::process {

/// "The directory name is invalid": the working folder does not exist.
constexpr std::int32_t kErrorDirectory = 267;

/// Splits a one-string command line into arguments by the rules of the Windows C runtime:
/// blanks and tabs separate; "..." groups; 2n backslashes before a quote give n backslashes and
/// the quote groups, 2n+1 give n backslashes and a literal quote; "" inside a group is a
/// literal quote; other backslashes are literal. The first argument (the program) ends at the
/// first blank outside quotes and takes its backslashes literally.
QStringList SplitCommandLine(const QString& commandLine);
/// What a placeholder of a command template ("%" and the character given) stands for: its
/// values, or std::nullopt when the character makes no placeholder ("%" and it stay as written).
using PlaceholderValues = std::function<std::optional<QStringList>(QChar code)>;
/// Splits a command template (a one-string command line with placeholders, as registered for
/// a file type's verbs) into its arguments first, by SplitCommandLine's rules, and only then
/// fills in the placeholders, so a value never adds, splits or joins an argument whatever
/// quotes, blanks or backslashes it holds. "%%" is a percent sign. An argument that is one
/// placeholder alone gets one argument per value, none for no value unless it was written in
/// quotes (then one empty argument); inside a longer argument the values are joined by blanks.
/// The program (the first argument) is taken as written. Empty for an empty template.
QStringList ExpandCommandTemplate(const QString& commandTemplate, const PlaceholderValues& values);
/// Quotes one argument so that SplitCommandLine gives it back unchanged.
QString QuoteArgument(const QString& argument);
/// The part of a command line after its program name, exactly as written (leading blanks
/// removed).
QString CommandLineAfterProgram(const QString& commandLine);

/// The program a name stands for: a Windows program name "X.exe" (any case) is our program
/// "X"; a name without folder is looked up in the install folder, then on PATH. "" when no
/// runnable file exists.
QString ResolveProgram(const QString& name);

struct StartOptions {
    QString workingFolder; ///< "" keeps the caller's
    int showWindow = 1; ///< a Windows show command, handed to the new process
    bool applyShowWindow = false; ///< false: the new process uses its default
    std::uint32_t creationFlags = 0; ///< accepted; priority classes are not applied
    /// The new process ends with this process's run (EndsWithRun): a helper must not go on
    /// working on the run's files once the run has ended, crash or kill included. Unset: as
    /// a HelpersEndWithRun of this process asks.
    std::optional<bool> endWithRun;
    /// Variables set for the new process on top of the caller's environment ("NAME=value").
    QStringList environment;
};

/// While one lives, the programs this process starts end with its run unless their start
/// says otherwise (the helpers that print a run's documents).
class HelpersEndWithRun {
public:
    HelpersEndWithRun();
    ~HelpersEndWithRun();
    HelpersEndWithRun(const HelpersEndWithRun&) = delete;
    HelpersEndWithRun& operator=(const HelpersEndWithRun&) = delete;
};

/// Whether this process was started to end with a run. A process ends with the run it was
/// started for the moment that run's process ends: it is killed, as the run was or not. The
/// run of a process that was not started so is the process itself; a helper that starts
/// another to end with the run hands on its own run, so a helper's helper outlives no run.
bool EndsWithRun();

/// Starts the program named at the start of a one-string command line; the rest of the line
/// becomes its command line (split into its arguments, and whole as CommandLineTail). Returns
/// 0 and *pid, or 2 when the program does not exist, 267 when the working folder does not,
/// 5 when it cannot be started. The new process is not a child that must be reaped: it keeps
/// running when the caller ends. Its standard input, output and error are the null device and
/// it inherits no other descriptor, so a caller that reads this process's output through a
/// pipe is never held by it; a caller that wants a program's output starts it with QProcess.
[[nodiscard]] std::int32_t StartCommandLine(
    const QString& commandLine, const StartOptions& options, ProcessId* pid);
/// The same with the program and its arguments given apart.
[[nodiscard]] std::int32_t StartProcess(const QString& program, const QStringList& arguments,
    const StartOptions& options, ProcessId* pid);

/// Why the last start of this thread (StartCommandLine, StartProcess) failed: the program by
/// its own path ("X.exe" is the install folder's "X"; a folder given is kept) and the system's
/// words ("No such file or directory"). Both empty after a start that succeeded.
struct StartFailure {
    QString program;
    QString reason;
};
StartFailure LastStartFailure();

/// This process's command line without its program: the exact text its starter passed when
/// a program of the suite started it, else its arguments joined by blanks.
QString CommandLineTail();
/// The environment variable (name and value) through which a program of the suite started
/// another way than StartProcess (with QProcess, for its output and exit code) reads its
/// arguments back whole in CommandLineTail, as StartProcess would hand them over.
std::pair<QString, QString> CommandLineVariable(const QStringList& arguments);
/// The show command this process was started with; -1 when the starter asked for none.
int StartupShowWindow();

/// The working folder of a program that runs on for the session (the tray, the print watcher,
/// the desktop window, the engine, the fax service, the mail sender): the user's home folder,
/// or the world root where $QVIL_ROOT names it (a test's or a demo's world keeps its programs
/// inside). Never the install folder.
QString SessionFolder();
/// Makes SessionFolder() this process's working folder, so a program that runs for the whole
/// session holds neither the install folder nor a folder it happened to be started in (a
/// removable disk's); where that folder cannot be entered, "/", with a warning line in the log
/// that says why.
void WorkInSessionFolder();

/// Results of a wait, with their Windows values.
enum WaitResult : std::uint32_t {
    kWaitObject0 = 0,
    kWaitTimeout = 258,
    kWaitFailed = 0xFFFFFFFF,
};

enum class PumpEvents { No, Yes };

/// Watches one process from right after its start, so a later wait cannot mistake a new
/// process that reuses the id for it.
class ProcessWatch {
public:
    explicit ProcessWatch(ProcessId pid);
    ~ProcessWatch();
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    /// Waits up to timeoutMs (-1: no limit) for the end: 0 ended (also when it had ended
    /// before the watch began), 258 still running.
    [[nodiscard]] WaitResult Wait(int timeoutMs);
    /// Waits in slices of sliceMs (below 1 counts as 1); with PumpEvents::Yes the calling
    /// thread's pending events are handled between slices. 0 ended, 258 when timeoutMs
    /// (-1: no limit) passed first.
    [[nodiscard]] WaitResult WaitInSlices(int sliceMs, PumpEvents pump, int timeoutMs = -1);
    /// A descriptor that turns readable when the process ends (for a ChangeWatch); -1 when
    /// the kernel gives none.
    int Descriptor() const { return m_fd; }

private:
    ProcessId m_pid;
    int m_fd = -1;
    bool m_endedBeforeWatch = false;
};

/// One running process.
struct ProcessEntry {
    ProcessId pid = 0;
    QString name; ///< the program file name ("QvilWzrd")
    QString path; ///< its full path when it can be read, else ""
};

/// Every running process that can be seen.
std::vector<ProcessEntry> ListProcesses();
/// Whether the process runs: it exists and has not ended. One that ended and waits for its
/// parent to collect it (a zombie, where nobody reaps orphans) does not run.
bool ProcessRuns(ProcessId pid);
/// Whether the process is stopped (by a stop signal, as "kill -STOP" or a shell's Ctrl-Z do, or
/// by a debugger): it answers nothing until it is continued. False for one that runs, ended or
/// cannot be looked at.
bool ProcessStopped(ProcessId pid);
/// The processes of this system, other than this one, that hold an exclusive lock (an flock,
/// or a record lock as SQLite takes them) on one of the files, as /proc/locks names them; an
/// open file description's lock names no process and is not among them.
std::vector<ProcessId> LockHolders(const QStringList& files);
/// A stopped process (ProcessStopped) of this system that holds an exclusive lock (an flock, or
/// a record lock as SQLite takes them) on one of the files; 0 when none does. Such a lock is
/// not let go until the process is continued, so a wait for it is in vain.
ProcessId StoppedLockHolder(const QStringList& files);
/// The program a process runs ("python3"), its file name where it can be read; "" for one
/// that ended.
QString ProcessName(ProcessId pid);
/// A process as a message names it: "process 4711 (python3)", or "process 4711" once its
/// program cannot be read.
QString ProcessLabel(ProcessId pid);
/// The environment a process of this user started with, by name; nothing when it cannot be read
/// (another user's process, or one that ended).
std::optional<QHash<QByteArray, QByteArray>> ProcessEnvironment(ProcessId pid);
/// The world root a process of this user runs in, read from its environment as WorldRoot()
/// reads this process's own; "" when its environment cannot be read (another user's process,
/// or one that ended).
QString ProcessWorldRoot(ProcessId pid);
/// The running processes of a program, named as Windows names it ("QvilWzrd.exe") or as ours
/// ("QvilWzrd"), without regard to case.
std::vector<ProcessId> FindProcessesByName(const QString& programName);
/// True when a process holds the file open (a viewer showing an image takes no lock, so a lock
/// test does not see it); the same file by another path or link counts, and so does a mapping
/// whose descriptor was closed. A regular file of this user is asked about itself (a lease
/// test), so the cost does not grow with what else runs; for any other file the descriptors of
/// this user's processes are looked through (another user's or a mapping are not seen then).
/// False for a file that does not exist.
bool IsFileOpenByAnyProcess(const QString& path);

} // namespace platform::process
