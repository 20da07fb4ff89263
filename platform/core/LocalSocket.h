#pragma once

#include "platform/core/Types.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace platform {

/// The client's end of a local stream socket (a server's QLocalServer, or any listener on a
/// Unix socket path), on Qt Core alone: a program that only talks to a server of the suite
/// need not load Qt Network and its libraries. readyRead is emitted from the event loop, and
/// from waitForReadyRead, when data arrives; the end of the peer disconnects it and emits
/// readChannelFinished (what came before stays readable).
class LocalSocket : public QIODevice {
public:
    LocalSocket();
    ~LocalSocket() override;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;

    /// Connects to the socket at path, waiting at most timeoutMs for the server to accept;
    /// false (not connected) when nothing listens there.
    bool ConnectTo(const QString& path, int timeoutMs);
    /// Whether something listens on the Unix socket at path, or under the abstract name when
    /// abstract (another program's, such as a display server's): one connection is made and
    /// closed at once, nothing sent. False for a name too long for a socket.
    static bool Answers(const QByteArray& path, bool abstract = false);
    /// True from a connection until the peer ends it, an error, or close().
    bool IsConnected() const { return m_fd >= 0; }
    /// The process at the other end, as the kernel recorded it when the connection was made
    /// (the one that listens); 0 while not connected or when the kernel does not say.
    ProcessId PeerProcess() const;

    /// Waits at most msecs for data (reading what is there at once); true when some arrived.
    bool waitForReadyRead(int msecs) override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    // Reads what the socket holds into the buffer; false when nothing new came.
    bool Fill();
    void Drop();

    int m_fd = -1;
    QByteArray m_buffer;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
