#pragma once

#include <QString>
#include <functional>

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

private:
    int m_fd = -1;
};
