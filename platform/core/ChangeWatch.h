#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

/// Tells a waiting program that something it waits for may have happened: a name came, went
/// or was renamed in a watched folder, a file there was written, or a watched descriptor (a
/// process's end, a socket) became ready. Waits on it are told, not polled. Linux: inotify.
class ChangeWatch {
public:
    ChangeWatch();
    ~ChangeWatch();
    ChangeWatch(const ChangeWatch&) = delete;
    ChangeWatch& operator=(const ChangeWatch&) = delete;

    /// Watches a folder (created when missing). False when it cannot be watched; waits then
    /// still end at their bound.
    bool AddFolder(const QString& folder);
    /// The same, and also wakes when a file there that was open for writing is closed, as a
    /// lock file is when its holder lets go or ends. Looks at such a folder open its files
    /// read-only, or they would wake their own waiter.
    bool AddFolderWithCloses(const QString& folder);
    /// Wakes only when a file of the folder that was open for writing is closed: its writer
    /// let go of it or ended. Writes and names that come and go there do not wake.
    bool AddFolderCloses(const QString& folder);
    /// Wakes only when a name of the folder goes (removed, or renamed away) or the folder itself
    /// does; never creates it. False when it cannot be watched (a folder that is not there).
    bool AddFolderRemovals(const QString& folder);
    /// Also wakes when fd becomes readable or hangs up; the descriptor stays the caller's. No
    /// descriptor (-1, one the kernel did not give) makes the waits look again now and then.
    void AddDescriptor(int fd);
    void RemoveDescriptor(int fd);

    /// Runs the caller's events while it waits: returns when an event was handled, a
    /// descriptor turned readable or timeoutMs (-1: none) passed.
    using Pump = std::function<void(const std::vector<int>& descriptors, int timeoutMs)>;

    /// Checks done() now and again after every change, until it holds (true) or timeoutMs
    /// (-1: no limit) has passed (false, after one last look). With a pump the caller's events
    /// run while it waits, and done() is looked at again after each.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs, const Pump& pump = {});

    /// Waits for the next change, up to timeoutMs (-1: no limit); false when none came.
    bool WaitForChange(int timeoutMs);

    /// The descriptor that turns readable at a change in a watched folder (for an event loop's
    /// notifier); Drain() takes the pending changes off it. -1 when nothing can be watched.
    int Descriptor() const { return m_notify; }
    void Drain();

private:
    enum class Create { No, Yes };
    bool Add(const QString& folder, std::uint32_t mask, Create create = Create::Yes);

    int m_notify = -1;
    bool m_unwatched = false; // a folder asked for cannot be watched
    std::vector<int> m_descriptors;
};

} // namespace platform
