// The window table is the folder <run>/windows: one file "<handle>.win" per window, holding
// its process, class, caption, visibility, owner and the socket of its process, as JSON. The
// owning process keeps a shared flock on the file, so an entry whose lock is free belongs to a
// process that ended; readers skip it and remove it under the folder lock. Entries are written
// to a temporary file, locked, then linked (new handle, exclusive) or renamed (update) into
// place, so a reader never sees a half-written or unlocked entry.
//
// Each process with windows listens on one Unix socket. A request is one frame: a header of
// six 32-bit words (magic, kind, target, sender, argument, payload size) and the payload;
// the answer is magic, status and a 64-bit result. One connection carries one request.
#include "platform/windows/WindowTable.h"

#include "platform/core/FileLock.h"
#include "platform/core/Text.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::windows {

namespace {

constexpr std::uint32_t kRequestMagic = 0x52575651; // "QVWR"
constexpr std::uint32_t kReplyMagic = 0x41575651; // "QVWA"
constexpr int kHeaderSize = 6 * 4;
constexpr int kReplySize = 4 + 4 + 8;
constexpr qint64 kMaxEntryBytes = 16 * 1024;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kShowTimeoutMs = 5000;

enum class RequestKind : std::uint32_t { CopyData = 1, Show = 2, Foreground = 3 };

QString TableFolder()
{
    const QString folder = RootFolderPath(RootFolder::Run) + u"/windows";
    if (QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

// A process's socket, named as its lock file in the table: in the root's socket folder, whose
// path is short enough for a socket address whatever the root's length ("" when that folder
// cannot be trusted).
QString SocketPath(const QString& name)
{
    const auto folder = SocketFolder();
    if (!folder) {
        qWarning("window table: no socket folder: %s", qUtf8Printable(folder.error()));
        return {};
    }
    return *folder + u'/' + name + u".sock";
}

QString EntryPath(const QString& folder, Hwnd handle)
{
    return folder + u'/' + QStringLiteral("%1.win").arg(handle, 8, 16, QLatin1Char('0'));
}

// The folder-wide lock, held for a scope.
class FolderLock : public platform::FileLock {
public:
    explicit FolderLock(const QString& folder)
        : FileLock(folder + QStringLiteral("/.lock"))
    {
    }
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

// Removes an entry whose process ended; re-checked under the folder lock because the path may
// have been replaced by a live update in the meantime.
void RemoveIfStale(const QString& folder, const QString& path)
{
    FolderLock lock(folder);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!IsHeld(fd))
        ::unlink(name.constData());
    ::close(fd);
}

// The entry of a live window, or nothing.
std::optional<Entry> ReadLiveEntry(const QString& folder, Hwnd handle)
{
    const QString path = EntryPath(folder, handle);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    ssize_t got;
    while (bytes.size() <= kMaxEntryBytes && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, got);
    const bool live = IsHeld(fd);
    ::close(fd);
    if (!live) {
        RemoveIfStale(folder, path);
        return std::nullopt;
    }
    if (bytes.size() > kMaxEntryBytes)
        return std::nullopt;
    return DecodeEntry(bytes, handle);
}

std::vector<Entry> ReadLiveEntries()
{
    const QString folder = TableFolder();
    std::vector<Entry> entries;
    const QStringList names = QDir(folder).entryList({ QStringLiteral("*.win") }, QDir::Files);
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

QByteArray Reply(std::int32_t status, std::int64_t result)
{
    QByteArray frame;
    PutWord(frame, kReplyMagic);
    PutWord(frame, std::uint32_t(status));
    const std::int64_t le = qToLittleEndian(result);
    frame.append(reinterpret_cast<const char*>(&le), 8);
    return frame;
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
    int fd = -1;
    CopyDataHandler copyData;
    std::function<void(int, bool)> show;

    bool Register();
    bool Rewrite();
    void Unregister();
    int WriteLockedTemp() const;
};

namespace {

// The process's endpoint: its socket server and its windows. It exists while the process has
// windows, so a test that switches world roots gets a fresh one.
class Endpoint {
public:
    static Endpoint& Instance()
    {
        static Endpoint endpoint;
        return endpoint;
    }

    // Registers a window; returns its socket path ("" when it cannot listen).
    QString Attach()
    {
        std::lock_guard guard(m_mutex);
        if (m_windows.empty())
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
        if (m_windows.empty())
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
        const QByteArray& payload, std::intptr_t* result)
    {
        Window::Impl* window = Find(target);
        if (!window)
            return kErrorInvalidWindowHandle;
        if (kind == RequestKind::CopyData) {
            const CopyDataHandler handler = window->copyData;
            *result = handler ? handler(sender, argument, payload) : 0;
            return 0;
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

private:
    void Listen()
    {
        const QString folder = TableFolder();
        RemoveDeadSockets(folder);
        const QString name
            = QStringLiteral("p%1-%2")
                  .arg(::getpid())
                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_lockPath = folder + u'/' + name + u".lock";
        m_lockFd
            = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd >= 0)
            ::flock(m_lockFd, LOCK_SH);
        m_server = std::make_unique<QLocalServer>();
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        m_socketPath = SocketPath(name);
        if (m_socketPath.isEmpty() || !m_server->listen(m_socketPath)) {
            qWarning("window table: cannot listen on %s: %s", qPrintable(m_socketPath),
                qPrintable(m_server->errorString()));
            m_socketPath.clear();
            return;
        }
        QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
            while (QLocalSocket* socket = m_server->nextPendingConnection())
                Serve(socket);
        });
    }

    void Close()
    {
        m_server.reset();
        if (!m_socketPath.isEmpty())
            QFile::remove(m_socketPath);
        if (m_lockFd >= 0) {
            QFile::remove(m_lockPath);
            ::close(m_lockFd);
        }
        m_lockFd = -1;
        m_socketPath.clear();
    }

    // Sockets of processes that ended without closing them.
    static void RemoveDeadSockets(const QString& folder)
    {
        FolderLock lock(folder);
        const QStringList locks
            = QDir(folder).entryList({ QStringLiteral("p*.lock") }, QDir::Files);
        for (const QString& name : locks) {
            const QString path = folder + u'/' + name;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (!IsHeld(fd)) {
                if (const QString socket = SocketPath(name.chopped(5)); !socket.isEmpty())
                    QFile::remove(socket);
                QFile::remove(path);
            }
            ::close(fd);
        }
    }

    struct Connection {
        QByteArray buffer;
        bool handling = false;
        bool finished = false;
    };

    void Serve(QLocalSocket* socket)
    {
        auto connection = std::make_shared<Connection>();
        // A peer that never completes its frame is dropped.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(kDefaultSendTimeoutMs);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, connection] {
            if (!connection->handling)
                socket->deleteLater();
        });
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, connection] {
            if (connection->handling || connection->finished)
                return;
            connection->buffer.append(socket->readAll());
            const QByteArray& buffer = connection->buffer;
            if (buffer.size() < kHeaderSize)
                return;
            const std::uint32_t size = GetWord(buffer, 20);
            const std::uint32_t kind = GetWord(buffer, 4);
            const bool valid = GetWord(buffer, 0) == kRequestMagic && kind >= 1 && kind <= 3
                && size <= std::uint32_t(kMaxCopyDataBytes)
                && buffer.size() <= kHeaderSize + qsizetype(size);
            if (!valid) {
                // Refused before anything is handed on: a wrong size, an oversized payload or a
                // frame of some other protocol.
                qWarning("window table: refused a malformed request of %lld bytes",
                    qlonglong(buffer.size()));
                connection->handling = true;
                Finish(socket, connection.get(), Reply(kErrorInvalidParameter, 0));
                return;
            }
            if (buffer.size() < kHeaderSize + qsizetype(size))
                return;
            connection->handling = true;
            const QPointer<QLocalSocket> guard(socket);
            std::intptr_t result = 0;
            const std::int32_t status = Dispatch(RequestKind(kind), GetWord(buffer, 8),
                GetWord(buffer, 12), GetWord(buffer, 16), buffer.mid(kHeaderSize), &result);
            if (!guard)
                return;
            Finish(socket, connection.get(), Reply(status, result));
        });
    }

    // Answers and closes; the socket is deleted once the answer has left, not before.
    static void Finish(QLocalSocket* socket, Connection* connection, const QByteArray& reply)
    {
        connection->finished = true;
        connection->handling = false;
        socket->write(reply);
        socket->flush();
        socket->disconnectFromServer();
        if (socket->state() == QLocalSocket::UnconnectedState)
            socket->deleteLater();
    }

    std::mutex m_mutex;
    std::map<Hwnd, Window::Impl*> m_windows;
    std::unique_ptr<QLocalServer> m_server;
    QString m_socketPath;
    QString m_lockPath;
    int m_lockFd = -1;
};

// Sends one frame and waits for the answer.
std::int32_t Transact(const Entry& entry, RequestKind kind, Hwnd sender, std::uint32_t argument,
    const QByteArray& payload, std::intptr_t* result, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto remaining = [&] {
        return int(std::max<qint64>(0,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                .count()));
    };
    QLocalSocket socket;
    socket.connectToServer(entry.socket);
    if (!socket.waitForConnected(std::min(timeoutMs, kConnectTimeoutMs)))
        return kErrorInvalidWindowHandle; // the process went away since we read its entry
    QByteArray frame;
    PutWord(frame, kRequestMagic);
    PutWord(frame, std::uint32_t(kind));
    PutWord(frame, entry.info.handle);
    PutWord(frame, sender);
    PutWord(frame, argument);
    PutWord(frame, std::uint32_t(payload.size()));
    frame += payload;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(remaining()))
            break;
    }
    while (socket.bytesAvailable() < kReplySize) {
        if (socket.waitForReadyRead(remaining()))
            continue;
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() < kReplySize)
            return kErrorInvalidWindowHandle; // the receiver ended before answering
        qWarning(
            "window table: window %08x did not answer within %d ms", entry.info.handle, timeoutMs);
        return kErrorTimeout;
    }
    const QByteArray reply = socket.read(kReplySize);
    if (GetWord(reply, 0) != kReplyMagic)
        return kErrorInvalidParameter;
    if (result)
        *result = std::intptr_t(qFromLittleEndian<std::int64_t>(reply.constData() + 8));
    return std::int32_t(GetWord(reply, 4));
}

} // namespace

// --- Window ---

int Window::Impl::WriteLockedTemp() const
{
    static std::atomic<int> counter { 0 };
    const QByteArray temp
        = QFile::encodeName(folder + QStringLiteral("/.tmp-%1-%2").arg(::getpid()).arg(counter++));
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
    const int tempFd = WriteLockedTemp();
    if (tempFd < 0)
        return false;
    const QByteArray temp = TempPathOf(tempFd);
    FolderLock lock(folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Hwnd handle = (QRandomGenerator::global()->bounded(0x00010000u, 0x7FFF0000u)) & ~3u;
        const QByteArray path = QFile::encodeName(EntryPath(folder, handle));
        if (::link(temp.constData(), path.constData()) != 0) {
            if (errno != EEXIST)
                break;
            const int old = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            const bool stale = old >= 0 && !IsHeld(old);
            if (old >= 0)
                ::close(old);
            if (!stale || ::unlink(path.constData()) != 0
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

bool Window::Impl::Rewrite()
{
    if (fd < 0)
        return false;
    const int tempFd = WriteLockedTemp();
    if (tempFd < 0)
        return false;
    const QByteArray temp = TempPathOf(tempFd);
    FolderLock lock(folder);
    if (::rename(
            temp.constData(), QFile::encodeName(EntryPath(folder, entry.info.handle)).constData())
        != 0) {
        ::unlink(temp.constData());
        ::close(tempFd);
        return false;
    }
    ::close(fd);
    fd = tempFd;
    return true;
}

void Window::Impl::Unregister()
{
    if (fd < 0)
        return;
    {
        FolderLock lock(folder);
        ::unlink(QFile::encodeName(EntryPath(folder, entry.info.handle)).constData());
        ::close(fd);
    }
    fd = -1;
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
    return m_impl->fd >= 0 ? m_impl->entry.info.handle : 0;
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

// --- queries and messages ---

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
    const QByteArray& payload, std::intptr_t* result, int timeoutMs)
{
    std::intptr_t ignored = 0;
    if (!result)
        result = &ignored;
    *result = 0;
    if (payload.size() > kMaxCopyDataBytes)
        return kErrorInvalidParameter;
    if (target == 0)
        return kErrorInvalidWindowHandle;
    if (Endpoint::Instance().Find(target))
        return Endpoint::Instance().Dispatch(kind, target, sender, argument, payload, result);
    const auto entry = ReadLiveEntry(TableFolder(), target);
    if (!entry || entry->info.process == ProcessId(::getpid()) || entry->socket.isEmpty())
        return kErrorInvalidWindowHandle;
    return Transact(*entry, kind, sender, argument, payload, result, timeoutMs);
}

} // namespace

std::int32_t SendCopyData(Hwnd target, Hwnd sender, std::uint32_t dwData, const QByteArray& data,
    std::intptr_t* result, int timeoutMs)
{
    return Request(target, RequestKind::CopyData, sender, dwData, data, result, timeoutMs);
}

bool ShowWindow(Hwnd window, int showCommand)
{
    return Request(window, RequestKind::Show, 0, std::uint32_t(showCommand), {}, nullptr,
               kShowTimeoutMs)
        == 0;
}

bool SetForegroundWindow(Hwnd window)
{
    return Request(window, RequestKind::Foreground, 0, 0, {}, nullptr, kShowTimeoutMs) == 0;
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
