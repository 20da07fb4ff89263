#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qvil::test {

/// A function the test binary runs when it is started as a child of one of its own tests.
/// Its result is the child's exit code.
using ChildMain = std::function<int(const QStringList& args)>;

/// Registers a child entry point under a name; use QVIL_TEST_CHILD below.
bool RegisterChild(const char* name, ChildMain main);

/// Runs the named child entry point when argv asks for one ("--qvil-child NAME ARGS...").
/// Returns true and sets exitCode when it did.
bool RunChildIfAsked(int argc, char** argv, int* exitCode);

/// The command that starts this test binary as the named child; the child inherits the
/// environment, so it works in the same world root.
QStringList ChildCommand(const QString& name, const QStringList& args = {});

/// Starts the child, waits for it (at most timeoutMs) and returns its exit code, or -1 when
/// it could not start, crashed or timed out.
int RunChild(const QString& name, const QStringList& args = {}, int timeoutMs = 60000);

/// Kills a process at a change of file names in folders (counting in the folders it makes
/// below them too), as a crash at that step would. The process, started with the environment
/// Prepare gives, waits after each call that may change a name until its changes are counted,
/// so the kill lands at that step however busy the machine is.
class NameChangeKill {
public:
    explicit NameChangeKill(const QStringList& folders);
    ~NameChangeKill();
    /// Adds the test library that makes the process wait at each step to env; program names
    /// the program that takes part, where the one started only starts it (empty: the process
    /// started itself). False when the folders cannot be watched.
    [[nodiscard]] bool Prepare(QProcessEnvironment& env, const QString& program = {}) const;
    /// Lets the process go step by step and kills it (SIGKILL) once killAt changes were seen.
    /// True when it was killed; false when over(pid of the process seen stepping, 0 before
    /// its first step) says the work ended first, or timeoutMs passed.
    bool KillAt(int killAt, const std::function<bool(qint64 pid)>& over, int timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// Starts the child and kills it (SIGKILL) once it has made killAt changes of file names in
/// the folders (counting in the folders it makes below them too), as a crash at that step
/// would. The child waits after each call that may change a name until its changes are
/// counted, so the kill lands at that step however busy the machine is. Returns true when it
/// was killed; false when it ended first, could not start or the folders could not be watched
/// (timeoutMs bounds the whole).
bool KillChildAtNameChange(const QString& name, const QStringList& args, const QStringList& folders,
    int killAt, int timeoutMs = 60000);

} // namespace qvil::test

#define QVIL_TEST_CHILD(name)                                                                      \
    static int QvilChild_##name(const QStringList& args);                                          \
    [[maybe_unused]] static const bool kQvilChildRegistered_##name                                 \
        = ::qvil::test::RegisterChild(#name, QvilChild_##name);                                    \
    static int QvilChild_##name([[maybe_unused]] const QStringList& args)
