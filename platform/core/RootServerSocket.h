#pragma once

#include <QString>
#include <expected>
#include <memory>

class QLocalServer;

namespace platform {

/// The socket a server of the world root listens on, "<SocketFolder()>/<name>", kept reachable:
/// when that path no longer leads to it (the socket or its folder removed or renamed, as a
/// temporary-folder cleaner does), the server listens again where the root's programs meet then
/// (the folder the record names, made again when it is gone), and says so in one "War" line of
/// "Errors.log" under the source given. Only the holder of the server's mutex may listen by the
/// name: a socket file found there is a dead server's and is replaced. Kept from the event loop
/// of the thread that listened.
class RootServerSocket {
public:
    RootServerSocket(QLocalServer& server, QString name, QString source);
    ~RootServerSocket();
    RootServerSocket(const RootServerSocket&) = delete;
    RootServerSocket& operator=(const RootServerSocket&) = delete;

    /// Listens (again, closing what the server listened on), and keeps the socket from then on;
    /// why not when the root has no socket folder or the server cannot listen there.
    std::expected<void, QString> Listen();
    /// No longer keeps the socket: a server that removes it itself (at its end) is not told.
    void StopKeeping();
    /// Where it listens; empty before the first Listen.
    QString Path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
