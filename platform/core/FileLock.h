#pragma once

#include <QString>

namespace platform {

/// An advisory lock on a lock file (created when missing), held for the object's life; the
/// kernel drops it when the process ends, crash included.
class FileLock {
public:
    enum class Mode { Shared, Exclusive };
    enum class Wait { Block, DontBlock };

    /// IsHeld() tells whether the lock was had: false when the file cannot be opened, or with
    /// DontBlock when another holder is in the way.
    explicit FileLock(const QString& path, Mode mode = Mode::Exclusive, Wait wait = Wait::Block);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool IsHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace platform
