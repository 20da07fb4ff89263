/*
 * Keeps one descriptor, m_fd, and one buffer of received bytes, m_buffer, behind the QIODevice
 * interface. Fill moves what the kernel holds into the buffer; the notifier, waitForReadyRead and
 * a read on an empty buffer all go through it, so bytes keep their order whichever comes first.
 * Writes go straight to the socket. An m_fd of -1 means not connected; Drop sets it and leaves the
 * buffer alone, so the last bytes of a peer that has ended can still be read until close() clears
 * them.
 */
#include "platform/core/LocalSocket.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// A write that the peer does not take within this time ends the connection.
constexpr int kWriteTimeoutMs = 30000;

// Gives the events that came, or 0 on a timeout or an error. The deadline is set once, so a signal
// does not lengthen the wait: interrupted after 300 of 1000 ms, the next poll gets about 700.
// POLLHUP and POLLERR can come back without being asked for.
int PollFor(int fd, short events, int timeoutMs)
{
    pollfd entry { fd, events, 0 };
    int ready = 0;
    const QDeadlineTimer deadline(timeoutMs);
    do {
        ready = ::poll(&entry, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 ? entry.revents : 0;
}

} // namespace

LocalSocket::LocalSocket() = default;

LocalSocket::~LocalSocket()
{
    Drop();
}

bool LocalSocket::Answers(const QByteArray& path, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    // One byte stays free for the path's closing zero, and an abstract name spends one on its
    // leading zero. If sun_path has 108 bytes, 107 is the longest path and 106 the longest
    // abstract name.
    if (path.isEmpty() || path.size() + offset >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // In an abstract name every byte within the length counts, trailing zeros too, so the exact
    // length is passed and not the size of the structure: a name of 3 bytes gives the offset of
    // sun_path plus 4.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return answers;
}

bool LocalSocket::ConnectTo(const QString& path, int timeoutMs)
{
    // An earlier connection and its unread bytes go first, so a failed attempt leaves the device
    // closed and empty.
    close();
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // Non-blocking, because Fill reads until EAGAIN and writeData bounds its waits with poll; a
    // blocking descriptor would hang both.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result < 0 && errno == EINTR);
    // A listener whose backlog is full accepts a moment later.
    if (result < 0 && errno == EAGAIN && (PollFor(fd, POLLOUT, timeoutMs) & POLLOUT)) {
        int error = 0;
        socklen_t length = sizeof error;
        result
            = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
    }
    if (result < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        if (Fill())
            Q_EMIT readyRead();
    });
    // Unbuffered, so that QIODevice does not read ahead into a buffer of its own beside m_buffer.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    return true;
}

// Reads until the socket is empty or ended. The result compares sizes, so bytes that came just
// before the end still count: 10 bytes held, 500 read, then the end gives true with 510 held.
// readyRead is left to the callers; readChannelFinished is emitted here, after Drop, so its
// receivers already see the socket as not connected.
bool LocalSocket::Fill()
{
    if (m_fd < 0)
        return false;
    const qsizetype before = m_buffer.size();
    char chunk[16384];
    bool ended = false;
    while (true) {
        const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
        if (got > 0) {
            m_buffer.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the peer, or a broken connection; what came before it stays readable.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            Drop();
            ended = true;
        }
        break;
    }
    if (ended)
        Q_EMIT readChannelFinished();
    return m_buffer.size() > before;
}

bool LocalSocket::waitForReadyRead(int msecs)
{
    if (m_fd < 0)
        return false;
    // A hang-up or an error also counts as ready, since only the read in Fill finds the end and
    // drops the connection. If no bytes came with it, the result is still false.
    if (!(PollFor(m_fd, POLLIN, msecs) & (POLLIN | POLLHUP | POLLERR)))
        return false;
    if (!Fill())
        return false;
    Q_EMIT readyRead();
    return true;
}

ProcessId LocalSocket::PeerProcess() const
{
    ucred peer {};
    socklen_t length = sizeof peer;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0
        || peer.pid <= 0)
        return 0;
    return ProcessId(peer.pid);
}

qint64 LocalSocket::bytesAvailable() const
{
    // The base class can hold bytes of its own, such as those put back with ungetChar, so both are
    // counted.
    return m_buffer.size() + QIODevice::bytesAvailable();
}

bool LocalSocket::canReadLine() const
{
    return m_buffer.contains('\n') || QIODevice::canReadLine();
}

void LocalSocket::close()
{
    Drop();
    m_buffer.clear();
    QIODevice::close();
}

qint64 LocalSocket::readData(char* data, qint64 maxSize)
{
    // Lets a caller without an event loop read what has arrived; it does not wait. A result of 0
    // means nothing yet, while -1 means ended.
    if (m_buffer.isEmpty())
        Fill();
    const qint64 count = std::min<qint64>(maxSize, m_buffer.size());
    std::memcpy(data, m_buffer.constData(), std::size_t(count));
    m_buffer.remove(0, count);
    // A closed connection with nothing left reads as its end.
    return count == 0 && m_fd < 0 ? -1 : count;
}

// Loops because send may take only a part. The time limit starts anew at each stall, so a slow
// peer that keeps reading is not cut off. If the connection breaks after 300 of 1000 bytes the
// result is 300; -1 is given only when none went out.
qint64 LocalSocket::writeData(const char* data, qint64 maxSize)
{
    qint64 written = 0;
    while (m_fd >= 0 && written < maxSize) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error here instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t put
            = ::send(m_fd, data + written, std::size_t(maxSize - written), MSG_NOSIGNAL);
        if (put > 0) {
            written += put;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
            && (PollFor(m_fd, POLLOUT, kWriteTimeoutMs) & POLLOUT)) {
            continue;
        } else {
            Drop();
        }
    }
    return written == 0 && m_fd < 0 ? -1 : written;
}

void LocalSocket::Drop()
{
    // The notifier goes before the descriptor is closed: the kernel may hand the same number to
    // another file, which the notifier would then watch.
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace platform
