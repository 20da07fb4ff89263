#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <future>
#include <type_traits>
#include <utility>

namespace qvil::test {

/// A real process that holds one of the root's SQLite stores (a registry hive, the print
/// spooler's store, the mail store's index) in a write transaction, or a turn the suite's
/// programs take by a lock file, as another program would, until LetGo() or the object's end.
class StoreHolder {
public:
    enum class Kind {
        /// A child of the test binary that stops itself inside its write, as a program stopped
        /// there by "kill -STOP" or a debugger.
        StoppedInItsWrite,
        /// A child of the test binary that keeps its write, alive.
        KeepsItsWrite,
        /// A database shell in "BEGIN EXCLUSIVE" (python3's sqlite3 module), alive.
        Shell,
        /// The same shell, stopped by the test.
        StoppedShell,
        /// A child of the test binary that takes its turn by the lock file as the suite's
        /// programs do (QLockFile: the spool copiers) and stops itself there.
        StoppedInItsTurn,
        /// A child of the test binary that takes the lock file as the suite's programs take a
        /// table's folder lock for a moment (platform::FileLock) and stops itself there.
        StoppedInItsLock,
    };

    StoreHolder() = default;
    ~StoreHolder();
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;

    /// Starts the holder of the store (or lock file) and waits until it holds it, and is
    /// stopped for the kinds that are. False when it does not; *why says why.
    [[nodiscard]] bool Hold(Kind kind, const QString& path, QString* why);
    /// Starts the named child of the test binary, which says "held" on its standard output once
    /// it holds what it takes and then stops itself; true once it is stopped.
    [[nodiscard]] bool HoldByStoppedChild(
        const QString& child, const QStringList& args, QString* why);
    /// Whether a shell kind can be held here (python3 is installed).
    static bool ShellAvailable();

    qint64 Pid() const { return m_process.processId(); }
    /// The holder's program as the system names it ("python3.11", the test binary's name).
    QString ProgramName() const;
    /// The holder as the suite's messages name it: "process 4711 (python3.11)".
    QString Label() const;

    /// Continues the holder and has it let go; true once it ended.
    bool LetGo();

private:
    bool Started(QString* why);
    bool Stopped(QString* why);

    QProcess m_process;
};

/// Runs call on a thread of its own while the holder holds: whether it ended within timeoutMs,
/// and what it gave. The holder lets go after that wait either way, so a call that waits for it
/// ends too.
template <typename Call>
std::pair<bool, std::invoke_result_t<Call>> EndsWhileHeld(
    StoreHolder& holder, Call call, int timeoutMs)
{
    auto result = std::async(std::launch::async, std::move(call));
    const bool ended
        = result.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
    holder.LetGo();
    return { ended, result.get() };
}

} // namespace qvil::test
