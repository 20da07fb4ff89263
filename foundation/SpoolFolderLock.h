#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace platform {
class ChangeWatch;
}

/// Marks a spool folder as in use by this process for as long as the object lives, so that
/// another run's clean-up does not delete the pages this run is rendering or sending. The mark
/// is an advisory lock the kernel drops when the process ends, crash included.
class SpoolFolderLock {
public:
    /// Takes a shared hold on the folder; a hold that cannot be taken (no run folder) is
    /// simply absent: the run goes on unprotected rather than failing.
    explicit SpoolFolderLock(const QString& spoolFolder);
    ~SpoolFolderLock();
    SpoolFolderLock(const SpoolFolderLock&) = delete;
    SpoolFolderLock& operator=(const SpoolFolderLock&) = delete;

    /// Runs clean when no other live process holds the folder, and tells whether it ran.
    /// This process's own hold does not count. clean must not take a hold itself.
    static bool WhenUnused(const QString& spoolFolder, const std::function<void()>& clean);
    /// Has watch told when a process lets go of its hold on a spool folder, or ends, so a wait
    /// for the folder to be unused looks again then. False when that cannot be watched.
    static bool Watch(platform::ChangeWatch& watch);

private:
    int m_fd = -1;
};

/// Runs that need the spool folder take turns in the order they came. A run draws a ticket
/// once and keeps it until its process ends (the run's pages stay in the folder for the
/// transport until then); its turn comes when every process holding an earlier ticket has
/// ended, crash included.
class SpoolFolderTurn {
public:
    /// Draws this process's ticket for the folder (once) and waits for its turn, woken by the
    /// end of the process ahead. keepWaiting is called with that process's id at least every
    /// tenth of a second while the turn has not come; it returns false to give up. True when the
    /// turn is this process's; false when keepWaiting gave up or no ticket could be drawn and
    /// another run may be ahead.
    static bool Take(
        const QString& spoolFolder, const std::function<bool(qint64 aheadPid)>& keepWaiting);
};
