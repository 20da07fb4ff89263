#pragma once

#include <QString>
#include <optional>

namespace platform {

/// Tells whether any process has opened a file since the watch began, even one that opened it,
/// read it and closed it again long before the question (Linux: inotify). Opens of the
/// watching process count as well: it must not open the file itself while it asks.
class FileOpenWatch {
public:
    explicit FileOpenWatch(const QString& path);
    ~FileOpenWatch();
    FileOpenWatch(const FileOpenWatch&) = delete;
    FileOpenWatch& operator=(const FileOpenWatch&) = delete;

    /// True once an open has been seen; std::nullopt when the file could not be watched (it
    /// does not exist, or the kernel gives no more watches), so the caller must ask otherwise.
    std::optional<bool> Opened();

private:
    int m_notify = -1;
    bool m_opened = false;
};

} // namespace platform
