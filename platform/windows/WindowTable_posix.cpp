// The window table is the folder <run>/windows: one file "<handle>.win" per window, holding
// its process, class, caption, visibility, owner and the socket of its process, as JSON. The
// owning process keeps a shared flock on the file, so an entry whose lock is free belongs to a
// process that ended; readers skip it and remove it under the folder lock. A process stopped
// while it holds that lock (kill -STOP, a debugger) holds nobody's windows: a listing is
// written and removed past it (each is one link, rename or unlink), and only the removal of
// stale entries, which checks before it acts, waits for a later look. Entries are written
// to a temporary file, locked, then linked (new handle, exclusive) or renamed (update) into
// place, so a reader never sees a half-written or unlocked entry.
//
// Where no entry can be written (a full disk), "<handle>.win" is a symbolic link to the socket
// of the window's process instead: a short link needs no room beyond its name, and the process
// answers what the entry would say (a Describe request). Such a listing lives as long as its
// process's socket lock is held, and goes when the process says it has no such window.
//
// Each process with windows listens on one Unix socket. A request is one frame: a header of
// six 32-bit words (magic, kind, target, sender, argument, payload size) and the payload;
// the answer is magic, status, a 64-bit result, a payload size and the payload (the reply of
// a control message). One connection carries one request. The sockets are plain POSIX ones,
// so that a process waiting for an answer can serve its own endpoint with poll() without
// running the rest of its event loop.
#include "platform/windows/WindowTable.h"

#include "platform/core/ChangeWatch.h"
#include "platform/core/FileLock.h"
#include "platform/core/ListeningSocketWatch.h"
#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::windows {

namespace {

constexpr std::uint32_t kRequestMagic = 0x52575651; // "QVWR"
constexpr std::uint32_t kReplyMagic = 0x41575651; // "QVWA"
constexpr int kHeaderSize = 6 * 4;
constexpr int kReplyHeaderSize = 4 + 4 + 8 + 4;
constexpr qint64 kMaxEntryBytes = 16 * 1024;
// A form's list of controls is the largest answer.
constexpr std::uint32_t kMaxReplyPayload = 4 * 1024 * 1024;
// A show request is only delivered, never waited for; delivering it takes no time.
constexpr int kShowTimeoutMs = 2000;
// A peer that connected must send its whole frame within this, and read its answer.
constexpr int kIncomingTimeoutMs = kDefaultSendTimeoutMs;
constexpr int kReplyWriteTimeoutMs = 5000;
// More connections than this at once are not from the suite's own programs.
constexpr std::size_t kMaxIncoming = 64;

enum class RequestKind : std::uint32_t {
    CopyData = 1,
    Show = 2,
    Foreground = 3,
    Control = 4,
    Post = 5,
    Describe = 6, // the entry of a window listed through its process
};
constexpr std::uint32_t kLastKind = 6;
// A reader of the table waits this long for a listed window's process to describe it.
constexpr int kDescribeTimeoutMs = 5000;
// A posted message's payload starts with its wParam and lParam, 64 bits each.
constexpr int kPostHeaderSize = 16;

QString TableFolder()
{
    const QString folder = RootFolderPath(RootFolder::Run) + u"/windows";
    if (QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString EntryPath(const QString& folder, Hwnd handle)
{
    return folder + u'/' + QStringLiteral("%1.win").arg(handle, 8, 16, QLatin1Char('0'));
}

// The folder-wide lock, held for a scope; not had past a holder that is stopped.
class FolderLock : public platform::FileLock {
public:
    explicit FolderLock(const QString& folder)
        : FileLock(folder + QStringLiteral("/.lock"), Mode::Exclusive, Wait::WhileHolderRuns)
    {
    }

    // Whether a stopped holder is in the way: what checks before it acts waits for a later look.
    bool PastStoppedHolder() const { return StoppedHolder() != 0; }
};

bool IsHeld(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return true;
}

struct Entry {
    WindowInfo info;
    QString socket;
    qint64 created = 0;
};

QByteArray EncodeEntry(const Entry& entry)
{
    QJsonObject json;
    json[u"pid"] = qint64(entry.info.process);
    json[u"class"] = entry.info.className;
    json[u"caption"] = entry.info.caption;
    json[u"visible"] = entry.info.visible;
    json[u"owner"] = qint64(entry.info.owner);
    json[u"socket"] = entry.socket;
    json[u"created"] = entry.created;
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<Entry> DecodeEntry(const QByteArray& bytes, Hwnd handle)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    Entry entry;
    entry.info.handle = handle;
    entry.info.process = ProcessId(json[u"pid"].toInteger());
    entry.info.className = json[u"class"].toString();
    entry.info.caption = json[u"caption"].toString();
    entry.info.visible = json[u"visible"].toBool();
    entry.info.owner = Hwnd(json[u"owner"].toInteger());
    entry.socket = json[u"socket"].toString();
    entry.created = json[u"created"].toInteger();
    return entry;
}

// The socket a window listed through its process names; nothing for an entry of its own.
std::optional<QString> ListingSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link { };
    if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(name.constData(), target, sizeof target - 1);
    if (length <= 0)
        return QString();
    return QFile::decodeName(QByteArray(target, length));
}

// Whether the process that listens on the socket lives: it holds the lock beside it.
bool SocketHolderLives(const QString& socket)
{
    if (!socket.endsWith(u".sock"))
        return false;
    const QByteArray lock = QFile::encodeName(socket.chopped(5) + u".lock");
    const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = IsHeld(fd);
    ::close(fd);
    return held;
}

// Removes a listing through a process that is gone (or that no longer knows the window), when
// it still names that socket: the window may have been listed again meanwhile.
void RemoveListing(const QString& folder, const QString& path, const QString& socket,
    bool evenIfItsProcessLives = false)
{
    FolderLock lock(folder);
    if (lock.PastStoppedHolder())
        return;
    if (ListingSocket(path) == socket && (evenIfItsProcessLives || !SocketHolderLives(socket)))
        ::unlink(QFile::encodeName(path).constData());
}

// Removes an entry whose process ended; re-checked under the folder lock because the path may
// have been replaced by a live update in the meantime.
void RemoveIfStale(const QString& folder, const QString& path)
{
    if (const auto socket = ListingSocket(path)) {
        RemoveListing(folder, path, *socket);
        return;
    }
    FolderLock lock(folder);
    if (lock.PastStoppedHolder())
        return;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!IsHeld(fd))
        ::unlink(name.constData());
    ::close(fd);
}

// Whether path still names the file open on fd.
bool StillNames(int fd, const QString& path)
{
    struct stat open { };
    struct stat named { };
    return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::optional<Entry> AskListedProcess(
    const QString& folder, const QString& path, Hwnd handle, const QString& socket);

// The entry of a live window, or nothing.
std::optional<Entry> ReadLiveEntry(const QString& folder, Hwnd handle)
{
    const QString path = EntryPath(folder, handle);
    if (const auto socket = ListingSocket(path))
        return AskListedProcess(folder, path, handle, *socket);
    // An update renames a new entry over the old one and then lets the old one's lock go, so a
    // reader that opened the old one can find it unlocked while the window lives: it reads the
    // new one instead. The bound only guards against a window that changes without pause.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        QByteArray bytes;
        char buffer[4096];
        ssize_t got;
        while (bytes.size() <= kMaxEntryBytes && (got = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        const bool live = IsHeld(fd);
        const bool replaced = !live && !StillNames(fd, path);
        ::close(fd);
        if (replaced)
            continue;
        if (!live) {
            RemoveIfStale(folder, path);
            return std::nullopt;
        }
        if (bytes.size() > kMaxEntryBytes)
            return std::nullopt;
        return DecodeEntry(bytes, handle);
    }
    return std::nullopt;
}

std::vector<Entry> ReadLiveEntries()
{
    const QString folder = TableFolder();
    std::vector<Entry> entries;
    // A listing through a process is a link to its socket (a "system" file to QDir), or to
    // nothing once the process is gone.
    const QStringList names
        = QDir(folder).entryList({ QStringLiteral("*.win") }, QDir::Files | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        const Hwnd handle = name.chopped(4).toUInt(&ok, 16);
        if (!ok || handle == 0)
            continue;
        if (auto entry = ReadLiveEntry(folder, handle))
            entries.push_back(std::move(*entry));
    }
    std::sort(entries.begin(), entries.end(),
        [](const Entry& a, const Entry& b) { return a.created > b.created; });
    return entries;
}

void PutWord(QByteArray& frame, std::uint32_t value)
{
    const std::uint32_t le = qToLittleEndian(value);
    frame.append(reinterpret_cast<const char*>(&le), 4);
}

std::uint32_t GetWord(const QByteArray& frame, int offset)
{
    return qFromLittleEndian<std::uint32_t>(frame.constData() + offset);
}

QByteArray Reply(std::int32_t status, std::int64_t result, const QByteArray& payload = {})
{
    QByteArray frame;
    PutWord(frame, kReplyMagic);
    PutWord(frame, std::uint32_t(status));
    const std::int64_t le = qToLittleEndian(result);
    frame.append(reinterpret_cast<const char*>(&le), 8);
    PutWord(frame, std::uint32_t(payload.size()));
    frame += payload;
    return frame;
}

// The socket of this process's endpoint and the lock that shows it alive: in the root's socket
// folder, whose path is short enough for a socket address whatever the root's length. "" when
// that folder cannot be trusted.
QString EndpointSocketBase()
{
    const auto folder = SocketFolder();
    if (!folder) {
        qWarning("window table: no socket folder: %s", qUtf8Printable(folder.error()));
        return {};
    }
    return *folder + u'/'
        + QStringLiteral("p%1-%2")
              .arg(::getpid())
              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

bool SocketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = {};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address->sun_path))
        return false;
    std::memcpy(address->sun_path, name.constData(), std::size_t(name.size()));
    return true;
}

int RemainingMs(const QDeadlineTimer& deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max()));
}

qint64 NowStamp()
{
    static std::atomic<qint64> sequence { 0 };
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count()
        + (sequence++ % 1000);
}

} // namespace

struct Window::Impl {
    Entry entry;
    QString folder;
    int fd = -1; // the lock of the entry, while the table holds one
    bool throughProcess = false; // listed through this process's socket only (no room)
    CopyDataHandler copyData;
    std::function<void(int, bool)> show;
    ControlHandler control;
    MessageHandler message;

    bool Register();
    bool RegisterEntry();
    bool RegisterThroughProcess();
    bool Rewrite();
    bool RewriteThroughProcess();
    void Unregister();
    int WriteLockedTemp() const;
    bool Listed() const { return fd >= 0 || throughProcess; }
};

namespace {

// The process's endpoint: its listening socket and its windows. It listens while the process
// has windows, so a test that switches world roots gets a fresh one. Requests are served on
// the thread that created the first window: by socket notifiers from its event loop, and by
// ServeWhileWaiting from inside a send of its own.
class Endpoint {
public:
    static Endpoint& Instance()
    {
        static Endpoint endpoint;
        return endpoint;
    }

    // A program that ends with windows still registered takes its socket with it. The Qt
    // objects are handed to deleteLater, which without an application leaves them to the end
    // of the process instead of touching a gone event dispatcher.
    ~Endpoint() { Close(); }

    // Registers a window; returns its socket path ("" when it cannot listen).
    QString Attach()
    {
        std::lock_guard guard(m_mutex);
        // A process whose world root changed (a test binary runs one root a test) listens
        // anew in the new root's socket folder, even while windows of the old root live on:
        // the new windows are looked for there, and the old folder may be gone. Not while a
        // handler runs: its answer goes out over a connection of the old socket.
        if (m_listenFd >= 0 && m_depth == 0 && m_root != WorldRoot())
            Close();
        if (m_listenFd < 0)
            Listen();
        return m_socketPath;
    }

    void Add(Hwnd handle, Window::Impl* window)
    {
        std::lock_guard guard(m_mutex);
        m_windows[handle] = window;
    }

    void Detach(Hwnd handle)
    {
        std::lock_guard guard(m_mutex);
        m_windows.erase(handle);
        // A handler that destroyed the last window still has to send its answer.
        if (m_windows.empty() && m_depth == 0)
            Close();
    }

    Window::Impl* Find(Hwnd handle)
    {
        std::lock_guard guard(m_mutex);
        const auto it = m_windows.find(handle);
        return it == m_windows.end() ? nullptr : it->second;
    }

    // Runs one request on this thread (the UI thread); the handler is copied first, so a
    // window destroyed by its own handler does not pull it from under us.
    std::int32_t Dispatch(RequestKind kind, Hwnd target, Hwnd sender, std::uint32_t argument,
        const QByteArray& payload, std::intptr_t* result, QByteArray* answer)
    {
        Window::Impl* window = Find(target);
        if (!window)
            return kErrorInvalidWindowHandle;
        switch (kind) {
        case RequestKind::CopyData: {
            const CopyDataHandler handler = window->copyData;
            *result = handler ? handler(sender, argument, payload) : 0;
            return 0;
        }
        case RequestKind::Control: {
            const auto request = DecodeControlRequest(argument, payload);
            if (!request)
                return kErrorInvalidParameter;
            const ControlHandler handler = window->control;
            ControlReply reply;
            if (handler)
                reply = handler(*request);
            else
                reply.status = kErrorNotSupported;
            *result = std::intptr_t(reply.result);
            *answer = EncodeControlReply(reply);
            return 0;
        }
        case RequestKind::Post: {
            if (payload.size() < kPostHeaderSize)
                return kErrorInvalidParameter;
            const auto wParam = std::uintptr_t(qFromLittleEndian<quint64>(payload.constData()));
            const auto lParam = std::intptr_t(qFromLittleEndian<qint64>(payload.constData() + 8));
            const QByteArray data = payload.mid(kPostHeaderSize);
            // Posted: the handler runs when the receiver's event loop next runs, never inside
            // the sender's call.
            if (const MessageHandler handler = window->message) {
                QTimer::singleShot(
                    0, QCoreApplication::instance(), [handler, argument, wParam, lParam, data] {
                        handler(argument, wParam, lParam, data);
                    });
            }
            return 0;
        }
        case RequestKind::Describe:
            *answer = EncodeEntry(window->entry);
            return 0;
        case RequestKind::Show:
        case RequestKind::Foreground:
            break;
        }
        const auto handler = window->show;
        if (handler) {
            const bool foreground = kind == RequestKind::Foreground;
            const int command = foreground ? kSwShow : int(argument);
            QTimer::singleShot(0, QCoreApplication::instance(),
                [handler, command, foreground] { handler(command, foreground); });
        }
        return 0;
    }

    // Waits until fd is ready for events (fd < 0: only until the deadline), answering the
    // requests that arrive for this process's windows meanwhile when called on the thread that
    // serves them. Nothing else of the event loop runs. False at the deadline.
    bool ServeWhileWaiting(int fd, short events, const QDeadlineTimer& deadline)
    {
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({ fd, events, 0 });
            if (m_listenFd >= 0 && QThread::currentThread() == m_thread) {
                fds.push_back({ m_listenFd, POLLIN, 0 });
                for (const auto& [incomingFd, incoming] : m_incoming) {
                    if (!incoming.handling)
                        fds.push_back({ incomingFd, POLLIN, 0 });
                }
            }
            const int ready = ::poll(fds.data(), nfds_t(fds.size()), RemainingMs(deadline));
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready == 0 && deadline.hasExpired())
                return false;
            // Requests that came in with the answer are served first: the caller may not
            // return to its event loop soon. Handlers may add and remove connections: each
            // ready one is looked up again.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                if (fds[i].fd == m_listenFd)
                    AcceptPending();
                else
                    ReadIncoming(fds[i].fd);
            }
            if (fd >= 0 && fds[0].revents != 0)
                return true;
        }
    }

private:
    struct Incoming {
        QByteArray buffer;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> expiry;
        bool handling = false;
    };

    void Listen()
    {
        m_root = WorldRoot();
        const QString base = EndpointSocketBase();
        if (base.isEmpty())
            return;
        RemoveDeadSockets(QFileInfo(base).path());
        m_lockFd = ::open(
            QFile::encodeName(base + u".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd >= 0)
            ::flock(m_lockFd, LOCK_SH);
        m_socketPath = base + u".sock";
        sockaddr_un address;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const mode_t mask = ::umask(0077); // only this user may connect
        const bool bound = fd >= 0 && SocketAddress(m_socketPath, &address)
            && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::umask(mask);
        if (!bound || ::listen(fd, SOMAXCONN) != 0) {
            qWarning("window table: cannot listen on %s: %s", qPrintable(m_socketPath),
                std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            // Connections taken before (a socket made again) are still answered.
            StopListening();
            return;
        }
        m_listenFd = fd;
        m_thread = QThread::currentThread();
        if (QCoreApplication::instance()) {
            m_listenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(m_listenNotifier.get(), &QSocketNotifier::activated,
                m_listenNotifier.get(), [this] { AcceptPending(); });
            m_socketWatch
                = std::make_unique<ListeningSocketWatch>(m_socketPath, [this] { ListenAgain(); });
        }
    }

    // The socket's folder was removed under the process (a temporary-folder cleaner): it
    // listens again where the root's programs meet now, and its windows' entries name the new
    // socket. Requests already taken are answered over their own connections.
    void ListenAgain()
    {
        const std::lock_guard guard(m_mutex);
        // Closed meanwhile, or listening for a root that is no longer the process's (a test
        // binary's): the next window listens anew.
        if (m_listenFd < 0 || m_root != WorldRoot())
            return;
        const QString before = m_socketPath;
        StopListening();
        // A cleaner still at work may take the folder away again between its making and the
        // bind: each try makes it anew.
        constexpr int kTries = 5;
        for (int attempt = 0; attempt < kTries && m_listenFd < 0; ++attempt)
            Listen();
        const QString source = QStringLiteral("WindowTable::Listen");
        if (m_listenFd < 0) {
            platform::log::Write(platform::log::Kind::Error, 0, source,
                u"the socket "_qs + before
                    + u" was removed, and no other can be made: the program's windows cannot be "
                      u"reached from other programs");
            return;
        }
        for (const auto& [handle, window] : m_windows) {
            window->entry.socket = m_socketPath;
            window->Rewrite();
        }
        platform::log::Write(platform::log::Kind::Warning, 0, source,
            u"the socket "_qs + before
                + u" was removed (its folder cleaned up?); the program's windows are reached at "
                + m_socketPath + u" from now on");
    }

    void Close()
    {
        while (!m_incoming.empty())
            Drop(m_incoming.begin()->first);
        StopListening();
    }

    void StopListening()
    {
        m_socketWatch.reset();
        if (m_listenNotifier) {
            m_listenNotifier->setEnabled(false);
            m_listenNotifier.release()->deleteLater();
        }
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        if (!m_socketPath.isEmpty())
            QFile::remove(m_socketPath);
        if (m_lockFd >= 0) {
            QFile::remove(m_socketPath.chopped(5) + u".lock");
            ::close(m_lockFd);
        }
        m_lockFd = -1;
        m_socketPath.clear();
    }

    // Sockets of processes that ended without closing them.
    static void RemoveDeadSockets(const QString& folder)
    {
        FolderLock lock(folder);
        if (lock.PastStoppedHolder())
            return;
        const QStringList locks
            = QDir(folder).entryList({ QStringLiteral("p*.lock") }, QDir::Files);
        for (const QString& name : locks) {
            const QString path = folder + u'/' + name;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (!IsHeld(fd)) {
                QFile::remove(path.chopped(5) + u".sock");
                QFile::remove(path);
            }
            ::close(fd);
        }
    }

    void AcceptPending()
    {
        while (m_listenFd >= 0) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                return; // EAGAIN: none left
            }
            if (m_incoming.size() >= kMaxIncoming) {
                ::close(fd);
                continue;
            }
            Incoming& incoming = m_incoming[fd];
            if (QCoreApplication::instance()) {
                incoming.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                QObject::connect(incoming.notifier.get(), &QSocketNotifier::activated,
                    incoming.notifier.get(), [this, fd] { ReadIncoming(fd); });
                // A peer that never completes its frame is dropped.
                incoming.expiry = std::make_unique<QTimer>();
                incoming.expiry->setSingleShot(true);
                QObject::connect(incoming.expiry.get(), &QTimer::timeout, incoming.expiry.get(),
                    [this, fd] { Drop(fd); });
                incoming.expiry->start(kIncomingTimeoutMs);
            }
            ReadIncoming(fd);
        }
    }

    // Reads what has arrived on a connection and, once its frame is whole, answers it.
    void ReadIncoming(int fd)
    {
        const auto it = m_incoming.find(fd);
        if (it == m_incoming.end() || it->second.handling)
            return;
        Incoming& incoming = it->second;
        bool ended = false;
        char buffer[16 * 1024];
        while (incoming.buffer.size() <= kHeaderSize + kMaxCopyDataBytes) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                incoming.buffer.append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
            break;
        }
        const QByteArray& frame = incoming.buffer;
        if (frame.size() < kHeaderSize) {
            if (ended)
                Drop(fd);
            return;
        }
        const std::uint32_t kind = GetWord(frame, 4);
        const std::uint32_t size = GetWord(frame, 20);
        const bool valid = GetWord(frame, 0) == kRequestMagic && kind >= 1 && kind <= kLastKind
            && size <= std::uint32_t(kMaxCopyDataBytes)
            && frame.size() <= kHeaderSize + qsizetype(size);
        if (!valid) {
            // Refused before anything is handed on: a wrong size, an oversized payload or a
            // frame of some other protocol.
            qWarning(
                "window table: refused a malformed request of %lld bytes", qlonglong(frame.size()));
            Finish(fd, Reply(kErrorInvalidParameter, 0));
            return;
        }
        if (frame.size() < kHeaderSize + qsizetype(size)) {
            if (ended)
                Drop(fd);
            return;
        }
        incoming.handling = true;
        if (incoming.notifier)
            incoming.notifier->setEnabled(false);
        if (incoming.expiry)
            incoming.expiry->stop();
        const Hwnd target = GetWord(frame, 8);
        const Hwnd sender = GetWord(frame, 12);
        const std::uint32_t argument = GetWord(frame, 16);
        const QByteArray payload = frame.mid(kHeaderSize);
        if (m_depth >= kMaxSendNesting) {
            // Handlers that keep sending to each other must end somewhere.
            Finish(fd, Reply(kErrorBusy, 0));
            return;
        }
        std::intptr_t result = 0;
        QByteArray answer;
        ++m_depth;
        const std::int32_t status
            = Dispatch(RequestKind(kind), target, sender, argument, payload, &result, &answer);
        --m_depth;
        Finish(fd, Reply(status, result, answer));
        std::lock_guard guard(m_mutex);
        if (m_windows.empty() && m_depth == 0 && m_listenFd >= 0)
            Close();
    }

    // Answers and closes. The peer reads its answer at once; one that does not is left.
    void Finish(int fd, const QByteArray& reply)
    {
        const QDeadlineTimer deadline(kReplyWriteTimeoutMs);
        qsizetype written = 0;
        while (written < reply.size()) {
            const ssize_t sent = ::send(
                fd, reply.constData() + written, std::size_t(reply.size() - written), MSG_NOSIGNAL);
            if (sent > 0) {
                written += sent;
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd out { fd, POLLOUT, 0 };
                if (::poll(&out, 1, RemainingMs(deadline)) > 0)
                    continue;
            }
            break; // the sender went away or does not read: nobody is left to tell
        }
        Drop(fd);
    }

    void Drop(int fd)
    {
        const auto it = m_incoming.find(fd);
        if (it == m_incoming.end())
            return;
        // The notifier may be the one whose signal runs now.
        if (QSocketNotifier* notifier = it->second.notifier.release()) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        if (QTimer* expiry = it->second.expiry.release()) {
            expiry->stop();
            expiry->deleteLater();
        }
        m_incoming.erase(it);
        ::close(fd);
    }

    std::mutex m_mutex;
    std::map<Hwnd, Window::Impl*> m_windows;
    std::map<int, Incoming> m_incoming;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    std::unique_ptr<ListeningSocketWatch> m_socketWatch;
    QThread* m_thread = nullptr;
    QString m_socketPath;
    QString m_root; // the world root whose socket folder m_socketPath is in
    int m_listenFd = -1;
    int m_lockFd = -1;
    int m_depth = 0;
};

enum class AwaitAnswer { Yes, No };

// Sends one frame and, unless told not to, waits for the answer, serving this process's own
// windows meanwhile. A peer that is gone is found at once: its socket refuses the connection
// or ends it.
std::int32_t Transact(const Entry& entry, RequestKind kind, Hwnd sender, std::uint32_t argument,
    const QByteArray& payload, std::intptr_t* result, QByteArray* answer, int timeoutMs,
    AwaitAnswer await = AwaitAnswer::Yes)
{
    const QDeadlineTimer deadline(timeoutMs);
    Endpoint& endpoint = Endpoint::Instance();
    sockaddr_un address;
    if (!SocketAddress(entry.socket, &address))
        return kErrorInvalidWindowHandle;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return kErrorNotEnoughMemory;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return kErrorInvalidWindowHandle; // nobody listens there any more
        // The receiver's queue of connections is full: it is busy, not gone.
        if (deadline.hasExpired())
            return kErrorTimeout;
        endpoint.ServeWhileWaiting(-1, 0, QDeadlineTimer(std::min(RemainingMs(deadline), 10)));
    }
    QByteArray frame;
    PutWord(frame, kRequestMagic);
    PutWord(frame, std::uint32_t(kind));
    PutWord(frame, entry.info.handle);
    PutWord(frame, sender);
    PutWord(frame, argument);
    PutWord(frame, std::uint32_t(payload.size()));
    frame += payload;
    qsizetype written = 0;
    while (written < frame.size()) {
        const ssize_t sent = ::send(
            fd, frame.constData() + written, std::size_t(frame.size() - written), MSG_NOSIGNAL);
        if (sent > 0) {
            written += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (endpoint.ServeWhileWaiting(fd, POLLOUT, deadline))
                continue;
            return kErrorTimeout;
        }
        return kErrorInvalidWindowHandle; // the receiver ended
    }
    if (await == AwaitAnswer::No)
        return 0;
    QByteArray reply;
    char buffer[16 * 1024];
    for (;;) {
        if (reply.size() >= kReplyHeaderSize) {
            const std::uint32_t size = GetWord(reply, 16);
            if (GetWord(reply, 0) != kReplyMagic || size > kMaxReplyPayload)
                return kErrorInvalidParameter;
            if (reply.size() >= kReplyHeaderSize + qsizetype(size))
                break;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            reply.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return kErrorInvalidWindowHandle; // the receiver ended before answering
        if (!endpoint.ServeWhileWaiting(fd, POLLIN, deadline)) {
            // The caller says it in its own words, to whom it concerns; the program's log keeps
            // which window it was.
            platform::log::Write(platform::log::Kind::Info, kErrorTimeout,
                QStringLiteral("platform::windows"),
                QStringLiteral("window %1 of process %2 did not answer within %3 ms")
                    .arg(entry.info.handle, 8, 16, QLatin1Char('0'))
                    .arg(entry.info.process)
                    .arg(timeoutMs));
            return kErrorTimeout;
        }
    }
    if (result)
        *result = std::intptr_t(qFromLittleEndian<std::int64_t>(reply.constData() + 8));
    if (answer)
        *answer = reply.mid(kReplyHeaderSize, GetWord(reply, 16));
    return std::int32_t(GetWord(reply, 4));
}

// The entry of a window listed through its process, as the process describes it.
std::optional<Entry> AskListedProcess(
    const QString& folder, const QString& path, Hwnd handle, const QString& socket)
{
    if (Window::Impl* local = Endpoint::Instance().Find(handle))
        return local->entry;
    if (socket.isEmpty() || !SocketHolderLives(socket)) {
        RemoveListing(folder, path, socket);
        return std::nullopt;
    }
    Entry asked;
    asked.info.handle = handle;
    asked.socket = socket;
    QByteArray answer;
    const std::int32_t status
        = Transact(asked, RequestKind::Describe, 0, 0, {}, nullptr, &answer, kDescribeTimeoutMs);
    if (status == kErrorInvalidWindowHandle) {
        // Its process has no such window (any more), or ended meanwhile.
        RemoveListing(folder, path, socket, SocketHolderLives(socket));
        return std::nullopt;
    }
    if (status != 0)
        return std::nullopt;
    auto entry = DecodeEntry(answer, handle);
    if (entry)
        entry->socket = socket;
    return entry;
}

QByteArray TempEntryPath(const QString& folder)
{
    static std::atomic<int> counter { 0 };
    return QFile::encodeName(folder + QStringLiteral("/.tmp-%1-%2").arg(::getpid()).arg(counter++));
}

Hwnd RandomHandle()
{
    return QRandomGenerator::global()->bounded(0x00010000u, 0x7FFF0000u) & ~3u;
}

} // namespace

// --- Window ---

int Window::Impl::WriteLockedTemp() const
{
    const QByteArray temp = TempEntryPath(folder);
    const int tempFd = ::open(temp.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (tempFd < 0)
        return -1;
    const QByteArray bytes = EncodeEntry(entry);
    if (::write(tempFd, bytes.constData(), bytes.size()) != bytes.size()
        || ::flock(tempFd, LOCK_SH) != 0) {
        ::close(tempFd);
        ::unlink(temp.constData());
        return -1;
    }
    return tempFd;
}

static QByteArray TempPathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? QByteArray(target, length) : QByteArray();
}

bool Window::Impl::Register()
{
    // Without room for an entry (a full disk) the window is still found and answered: its
    // process answers for it.
    return RegisterEntry() || RegisterThroughProcess();
}

bool Window::Impl::RegisterEntry()
{
    const int tempFd = WriteLockedTemp();
    if (tempFd < 0)
        return false;
    const QByteArray temp = TempPathOf(tempFd);
    FolderLock lock(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Hwnd handle = RandomHandle();
        const QByteArray path = QFile::encodeName(EntryPath(folder, handle));
        if (::link(temp.constData(), path.constData()) != 0) {
            if (errno != EEXIST)
                break;
            const int old = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            const bool stale = old >= 0 && !IsHeld(old);
            if (old >= 0)
                ::close(old);
            // Past a stopped holder, which may be about to remove that stale entry itself, the
            // window takes another handle.
            if (!stale || lock.PastStoppedHolder() || ::unlink(path.constData()) != 0
                || ::link(temp.constData(), path.constData()) != 0)
                continue;
        }
        ::unlink(temp.constData());
        entry.info.handle = handle;
        fd = tempFd;
        return true;
    }
    ::unlink(temp.constData());
    ::close(tempFd);
    return false;
}

bool Window::Impl::RegisterThroughProcess()
{
    // Only a socket whose lock shows this process alive: readers take a listing without it for
    // one that a process left behind.
    if (entry.socket.isEmpty() || !SocketHolderLives(entry.socket))
        return false;
    const QByteArray socket = QFile::encodeName(entry.socket);
    FolderLock lock(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Hwnd handle = RandomHandle();
        if (::symlink(socket.constData(), QFile::encodeName(EntryPath(folder, handle)).constData())
            == 0) {
            entry.info.handle = handle;
            throughProcess = true;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool Window::Impl::Rewrite()
{
    if (!Listed())
        return false;
    const int tempFd = WriteLockedTemp();
    if (tempFd < 0)
        return RewriteThroughProcess();
    const QByteArray temp = TempPathOf(tempFd);
    FolderLock lock(folder);
    if (::rename(
            temp.constData(), QFile::encodeName(EntryPath(folder, entry.info.handle)).constData())
        != 0) {
        ::unlink(temp.constData());
        ::close(tempFd);
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    fd = tempFd;
    throughProcess = false;
    return true;
}

// The entry cannot be written (the disk filled up): the process answers for the window from
// now on, so readers do not go on reading what it was. A new link put in the listing's place
// tells those who watch the table that the window changed.
bool Window::Impl::RewriteThroughProcess()
{
    if (entry.socket.isEmpty() || !SocketHolderLives(entry.socket))
        return false;
    const QByteArray temp = TempEntryPath(folder);
    if (::symlink(QFile::encodeName(entry.socket).constData(), temp.constData()) != 0)
        return false;
    FolderLock lock(folder);
    if (::rename(
            temp.constData(), QFile::encodeName(EntryPath(folder, entry.info.handle)).constData())
        != 0) {
        ::unlink(temp.constData());
        return false;
    }
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    throughProcess = true;
    return true;
}

void Window::Impl::Unregister()
{
    if (!Listed())
        return;
    {
        FolderLock lock(folder);
        ::unlink(QFile::encodeName(EntryPath(folder, entry.info.handle)).constData());
        if (fd >= 0)
            ::close(fd);
    }
    fd = -1;
    throughProcess = false;
}

Window::Window(const QString& className, const QString& caption, bool visible, Hwnd owner)
    : m_impl(std::make_unique<Impl>())
{
    Q_ASSERT(!QCoreApplication::instance()
        || QCoreApplication::instance()->thread() == QThread::currentThread());
    m_impl->folder = TableFolder();
    m_impl->entry.info.process = ProcessId(::getpid());
    m_impl->entry.info.className = className;
    m_impl->entry.info.caption = caption;
    m_impl->entry.info.visible = visible;
    m_impl->entry.info.owner = owner;
    m_impl->entry.created = NowStamp();
    m_impl->entry.socket = Endpoint::Instance().Attach();
    if (m_impl->Register())
        Endpoint::Instance().Add(m_impl->entry.info.handle, m_impl.get());
    else
        Endpoint::Instance().Detach(0);
}

Window::~Window()
{
    m_impl->Unregister();
    Endpoint::Instance().Detach(m_impl->entry.info.handle);
}

Hwnd Window::Handle() const
{
    return m_impl->Listed() ? m_impl->entry.info.handle : 0;
}

bool Window::IsEntered() const
{
    return m_impl->fd >= 0;
}

WindowInfo Window::Info() const
{
    return m_impl->entry.info;
}

void Window::SetCaption(const QString& caption)
{
    m_impl->entry.info.caption = caption;
    m_impl->Rewrite();
}

void Window::SetVisible(bool visible)
{
    m_impl->entry.info.visible = visible;
    m_impl->Rewrite();
}

Hwnd Window::SetOwner(Hwnd owner)
{
    const Hwnd previous = m_impl->entry.info.owner;
    m_impl->entry.info.owner = owner;
    m_impl->Rewrite();
    return previous;
}

void Window::SetCopyDataHandler(CopyDataHandler handler)
{
    m_impl->copyData = std::move(handler);
}

void Window::SetShowHandler(std::function<void(int, bool)> handler)
{
    m_impl->show = std::move(handler);
}

void Window::SetMessageHandler(MessageHandler handler)
{
    m_impl->message = std::move(handler);
}

void Window::SetControlHandler(ControlHandler handler)
{
    m_impl->control = std::move(handler);
}

// --- queries and messages ---

bool WatchWindows(ChangeWatch& watch)
{
    // Every change of an entry renames its new text over it; a window that goes deletes it.
    return watch.AddFolder(TableFolder());
}

Hwnd FindWindow(const QString& className, const QString& caption)
{
    for (const Entry& entry : ReadLiveEntries()) {
        if ((className.isNull() || EqualsNoCase(entry.info.className, className))
            && (caption.isNull() || EqualsNoCase(entry.info.caption, caption)))
            return entry.info.handle;
    }
    return 0;
}

std::vector<WindowInfo> EnumWindows()
{
    std::vector<WindowInfo> windows;
    for (Entry& entry : ReadLiveEntries())
        windows.push_back(std::move(entry.info));
    return windows;
}

std::optional<WindowInfo> GetWindowInfo(Hwnd window)
{
    if (window == 0)
        return std::nullopt;
    if (Window::Impl* local = Endpoint::Instance().Find(window))
        return local->entry.info;
    if (auto entry = ReadLiveEntry(TableFolder(), window))
        return entry->info;
    return std::nullopt;
}

bool IsWindow(Hwnd window)
{
    return GetWindowInfo(window).has_value();
}

namespace {

std::int32_t Request(Hwnd target, RequestKind kind, Hwnd sender, std::uint32_t argument,
    const QByteArray& payload, std::intptr_t* result, QByteArray* answer, int timeoutMs,
    AwaitAnswer await = AwaitAnswer::Yes)
{
    std::intptr_t ignored = 0;
    if (!result)
        result = &ignored;
    *result = 0;
    if (payload.size() > kMaxCopyDataBytes)
        return kErrorInvalidParameter;
    if (target == 0)
        return kErrorInvalidWindowHandle;
    QByteArray unused;
    if (Endpoint::Instance().Find(target))
        return Endpoint::Instance().Dispatch(
            kind, target, sender, argument, payload, result, answer ? answer : &unused);
    const QString folder = TableFolder();
    const auto entry = ReadLiveEntry(folder, target);
    if (!entry || entry->info.process == ProcessId(::getpid()) || entry->socket.isEmpty())
        return kErrorInvalidWindowHandle;
    const std::int32_t status
        = Transact(*entry, kind, sender, argument, payload, result, answer, timeoutMs, await);
    if (status == kErrorInvalidWindowHandle)
        RemoveIfStale(folder, EntryPath(folder, target));
    return status;
}

} // namespace

std::int32_t SendCopyData(Hwnd target, Hwnd sender, std::uint32_t dwData, const QByteArray& data,
    std::intptr_t* result, int timeoutMs)
{
    return Request(target, RequestKind::CopyData, sender, dwData, data, result, nullptr, timeoutMs);
}

std::expected<ControlReply, std::int32_t> SendControlMessage(
    Hwnd window, const ControlRequest& request, int timeoutMs)
{
    QByteArray answer;
    const std::int32_t status = Request(window, RequestKind::Control, 0, request.message,
        EncodeControlRequest(request), nullptr, &answer, timeoutMs);
    if (status != 0)
        return std::unexpected(status);
    auto reply = DecodeControlReply(answer);
    if (!reply)
        return std::unexpected(kErrorInvalidParameter);
    return std::move(*reply);
}

std::int32_t PostMessage(Hwnd target, std::uint32_t message, std::uintptr_t wParam,
    std::intptr_t lParam, const QByteArray& data, int timeoutMs)
{
    if (data.size() > kMaxCopyDataBytes - kPostHeaderSize)
        return kErrorInvalidParameter;
    QByteArray payload(kPostHeaderSize, '\0');
    qToLittleEndian<quint64>(quint64(wParam), payload.data());
    qToLittleEndian<qint64>(qint64(lParam), payload.data() + 8);
    payload += data;
    return Request(target, RequestKind::Post, 0, message, payload, nullptr, nullptr, timeoutMs);
}

bool ShowWindow(Hwnd window, int showCommand)
{
    return Request(window, RequestKind::Show, 0, std::uint32_t(showCommand), {}, nullptr, nullptr,
               kShowTimeoutMs, AwaitAnswer::No)
        == 0;
}

bool SetForegroundWindow(Hwnd window)
{
    return Request(window, RequestKind::Foreground, 0, 0, {}, nullptr, nullptr, kShowTimeoutMs,
               AwaitAnswer::No)
        == 0;
}

Hwnd GetWindowOwner(Hwnd window)
{
    const auto info = GetWindowInfo(window);
    return info ? info->owner : 0;
}

Hwnd SetWindowOwner(Hwnd window, Hwnd owner, std::int32_t* error)
{
    if (error)
        *error = 0;
    if (Window::Impl* local = Endpoint::Instance().Find(window)) {
        const Hwnd previous = local->entry.info.owner;
        local->entry.info.owner = owner;
        local->Rewrite();
        return previous;
    }
    if (error)
        *error = IsWindow(window) ? kErrorAccessDenied : kErrorInvalidWindowHandle;
    return 0;
}

} // namespace platform::windows
