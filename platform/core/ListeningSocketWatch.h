#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace platform {

/// Tells a server that the socket it listens on can no longer be reached by its path: the
/// socket file, or the folder that holds it, removed or renamed (as a temporary-folder cleaner
/// removes what it takes for left over). The socket itself still listens, but nobody finds it,
/// so the server listens again where the programs of its root meet now. Told once, from the
/// event loop of the thread that made the watch; without an event loop it never tells. Where the
/// folder cannot be watched (no inotify), the path is looked at every few seconds instead.
class ListeningSocketWatch {
public:
    /// Watches the socket that path names now (the caller has just bound it); gone runs once
    /// the path no longer leads to it, also when it is already gone. The watch may be destroyed
    /// from gone.
    ListeningSocketWatch(const QString& path, std::function<void()> gone);
    ~ListeningSocketWatch();
    ListeningSocketWatch(const ListeningSocketWatch&) = delete;
    ListeningSocketWatch& operator=(const ListeningSocketWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
