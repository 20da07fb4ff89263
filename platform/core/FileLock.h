#pragma once

#include "platform/core/Types.h"

#include <QString>

namespace platform {

/// An advisory lock on a lock file (created when missing), held for the object's life; the
/// kernel drops it when the process ends, crash included.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    enum class Wait {
        Block,
        DontBlock,
        /// Blocks while the holder in the way runs; one that is stopped (kill -STOP, a
        /// debugger) lets go only once continued, so the wait ends then without the lock.
        WhileHolderRuns,
    };

    /// IsHeld() tells whether the lock was had: false when the file cannot be opened, with
    /// DontBlock when another holder is in the way, or with WhileHolderRuns when it is stopped.
    explicit FileLock(const QString& path, Mode mode = Mode::Exclusive, Wait wait = Wait::Block);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool IsHeld() const { return m_held; }
    /// With WhileHolderRuns, the stopped holder the wait ended on (0 when none did).
    ProcessId StoppedHolder() const { return m_stoppedHolder; }
    /// Why the lock was not had, for a message: "it is held by process 4711 (QvilWzrd), which
    /// is stopped", "it cannot be opened" or "it is held by another process"; "" when it was.
    QString WhyNotHeld() const;

private:
    int m_fd = -1;
    bool m_held = false;
    ProcessId m_stoppedHolder = 0;
};

} // namespace platform
