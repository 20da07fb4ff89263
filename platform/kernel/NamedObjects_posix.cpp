// Each named object is one file in <run>/kernel. Its holders keep a shared flock on it; the
// kernel drops that lock when a holder ends, crash included, so "exists" means "some process
// holds the shared lock" and a file left behind by a crashed process is stale, never a block.
// The first page of the file is a header shared by all holders (kind, size, event state); a
// mapping's bytes follow it. Create and open run under a folder-wide lock, so probing for
// holders (a non-blocking exclusive flock) cannot race with another create. A process stopped
// while it holds that lock (kill -STOP, a debugger) holds no other name: objects are made and
// opened past it, and a last holder leaves its file behind rather than remove it unlocked.
//
// Events wait on a futex in the shared header: a set bumps a sequence word and wakes every
// waiter of any process, so waits are event-driven, not polled.
#include "platform/kernel/NamedObjects.h"

#include "platform/core/FileLock.h"
#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::kernel {

namespace {

constexpr std::uint32_t kMagic = 0x4F4B5651; // "QVKO"
constexpr off_t kNamedObjectsHeaderSize = 4096;
constexpr std::uint32_t kMaxMappingSize = 256u * 1024 * 1024;
constexpr int kMaxNameLength = 260;

enum class Kind : std::uint32_t { Mutex = 1, Event = 2, Mapping = 3 };

struct SharedHeader {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t mappingSize;
    std::uint32_t manualReset;
    std::atomic<std::uint32_t> signalled;
    std::atomic<std::uint32_t> sequence; // futex word: bumped by every set
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(SharedHeader) <= kNamedObjectsHeaderSize);

void SetError(std::int32_t* error, std::int32_t value)
{
    if (error)
        *error = value;
}

QString KernelFolder()
{
    const QString folder = RootFolderPath(RootFolder::Run) + u"/kernel";
    if (QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

// The object's file name: the name's UTF-8 bytes with everything but [A-Za-z0-9._-]
// percent-encoded (so case and every character survive), hashed when too long for a file name.
QString FileNameFor(QString name)
{
    for (const auto prefix : { u"Local\\", u"Global\\" }) {
        if (name.startsWith(QStringView(prefix)))
            name.remove(0, QStringView(prefix).size());
    }
    const QByteArray encoded = name.toUtf8().toPercentEncoding({}, {}, '%');
    if (encoded.size() <= 200)
        return QString::fromLatin1(encoded) + u".obj";
    return QString::fromLatin1(
               QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex())
        + u".obj";
}

// The folder-wide lock, held for a scope; not had past a holder that is stopped.
class FolderLock : public platform::FileLock {
public:
    explicit FolderLock(const QString& folder)
        : FileLock(folder + QStringLiteral("/.lock"), Mode::Exclusive, Wait::WhileHolderRuns)
    {
    }
};

bool IsHeldByAnyone(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

int Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout)
{
    return static_cast<int>(::syscall(
        SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, timeout, nullptr, 0));
}

} // namespace

// One handle on one object: the locked file and its mapped header (and data for a mapping).
struct Holder {
    int fd = -1;
    SharedHeader* header = nullptr;
    void* data = nullptr;
    std::uint32_t dataSize = 0;
    QString folder;
    QByteArray path;
    bool complete = false; // set once the handle is ready; only then may closing tidy up

    ~Holder()
    {
        if (data)
            ::munmap(data, dataSize);
        if (header)
            ::munmap(header, kNamedObjectsHeaderSize);
        if (fd < 0)
            return;
        if (!complete) {
            // Still inside Acquire, which holds the folder lock.
            ::close(fd);
            return;
        }
        // Remove the file when we were its last holder, so the run folder does not fill up;
        // a stale file would be harmless, the next create re-initialises it.
        FolderLock lock(folder);
        ::close(fd);
        if (lock.IsHeld() && !IsHeldByAnyone(path))
            ::unlink(path.constData());
    }
};

namespace {

enum class Mode { Create, Open };

std::unique_ptr<Holder> Acquire(const QString& name, Kind kind, Mode mode, std::uint32_t size,
    bool manualReset, bool signalled, std::int32_t* error)
{
    SetError(error, kErrorSuccess);
    if (name.isEmpty() || name.size() > kMaxNameLength
        || (kind == Kind::Mapping && mode == Mode::Create
            && (size == 0 || size > kMaxMappingSize))) {
        SetError(error, kErrorInvalidParameter);
        return nullptr;
    }
    auto holder = std::make_unique<Holder>();
    holder->folder = KernelFolder();
    holder->path = QFile::encodeName(holder->folder + u'/' + FileNameFor(name));
    FolderLock lock(holder->folder);
    if (!lock.IsHeld() && lock.StoppedHolder() == 0) {
        SetError(error, kErrorAccessDenied);
        return nullptr;
    }
    const int flags = O_RDWR | O_CLOEXEC | (mode == Mode::Create ? O_CREAT : 0);
    const int fd = ::open(holder->path.constData(), flags, 0600);
    if (fd < 0) {
        SetError(error, errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
        return nullptr;
    }
    holder->fd = fd;
    const bool isNew = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (isNew && mode == Mode::Open) {
        // A file without holders is what a crashed process left behind: not an object.
        ::close(fd);
        holder->fd = -1;
        ::unlink(holder->path.constData());
        SetError(error, kErrorFileNotFound);
        return nullptr;
    }
    // A new object that cannot be made whole leaves no file: nobody else holds it yet.
    const auto removeUnmade = qScopeGuard([made = holder.get(), path = holder->path, isNew] {
        // The holder outlives this guard, handed out or destroyed after it.
        if (isNew && !made->complete)
            ::unlink(path.constData());
    });
    if (isNew) {
        // Truncating first makes the header and a mapping's bytes zero, whatever a crashed
        // holder left in the file. The pages are reserved, not only sized: a sparse file on a
        // full disk maps, and the first write into it kills the process with SIGBUS.
        int reserved = 0;
        if (::ftruncate(fd, 0) != 0)
            reserved = errno;
        else
            reserved = ::posix_fallocate(fd, 0, kNamedObjectsHeaderSize + off_t(size));
        if (reserved != 0) {
            SetError(error,
                reserved == ENOSPC || reserved == EDQUOT ? kErrorDiskFull : kErrorNotEnoughMemory);
            return nullptr;
        }
    } else {
        struct stat info { };
        if (::fstat(fd, &info) != 0 || info.st_size < kNamedObjectsHeaderSize) {
            SetError(error, kErrorInvalidHandle);
            return nullptr;
        }
    }
    // The mapping takes a descriptor of its own. A mapping keeps the file it was made from
    // open until the process's memory is torn down, which can come after the process is seen
    // to have ended: mapped from the locked descriptor, a killed holder's lock outlived it and
    // the object still "existed" for whoever looked right after the end.
    const int mapFd = ::open(holder->path.constData(), O_RDWR | O_CLOEXEC);
    if (mapFd < 0) {
        SetError(error, kErrorAccessDenied);
        return nullptr;
    }
    const auto closeMapFd = qScopeGuard([mapFd] { ::close(mapFd); });
    void* header
        = ::mmap(nullptr, kNamedObjectsHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, mapFd, 0);
    if (header == MAP_FAILED) {
        SetError(error, kErrorNotEnoughMemory);
        return nullptr;
    }
    holder->header = static_cast<SharedHeader*>(header);
    SharedHeader* h = holder->header;
    if (isNew) {
        h->kind = std::uint32_t(kind);
        h->mappingSize = size;
        h->manualReset = manualReset ? 1 : 0;
        h->signalled.store(signalled ? 1 : 0);
        h->sequence.store(0);
        h->magic = kMagic;
    } else if (h->magic != kMagic || h->kind != std::uint32_t(kind)) {
        SetError(error, kErrorInvalidHandle);
        return nullptr;
    }
    if (kind == Kind::Mapping) {
        struct stat info { };
        if (::fstat(fd, &info) != 0
            || info.st_size < kNamedObjectsHeaderSize + off_t(h->mappingSize)) {
            SetError(error, kErrorInvalidHandle);
            return nullptr;
        }
        void* data = ::mmap(nullptr, h->mappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, mapFd,
            kNamedObjectsHeaderSize);
        if (data == MAP_FAILED) {
            SetError(error, kErrorNotEnoughMemory);
            return nullptr;
        }
        holder->data = data;
        holder->dataSize = h->mappingSize;
    }
    // Holding the shared lock is what makes the object exist for other processes. Converting
    // the exclusive probe lock is not atomic, which is fine under the folder lock.
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            SetError(error, kErrorAccessDenied);
            return nullptr;
        }
    }
    if (!isNew)
        SetError(error, kErrorAlreadyExists);
    holder->complete = true;
    return holder;
}

} // namespace

// --- NamedMutex ---

struct NamedMutex::Impl {
    std::unique_ptr<Holder> holder;
};

NamedMutex::NamedMutex(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

NamedMutex::~NamedMutex() = default;

QString CreateFailureText(std::int32_t error)
{
    switch (error) {
    case kErrorDiskFull:
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
    case kErrorNotEnoughMemory:
        return QString::fromLocal8Bit(std::strerror(ENOMEM));
    case kErrorAccessDenied:
        return QStringLiteral("the folder %1 cannot be used")
            .arg(RootFolderPath(RootFolder::Run) + u"/kernel");
    case 6:
        return QStringLiteral("the name belongs to another kind of object");
    case 87:
        return QStringLiteral("the name is empty or too long");
    default:
        return QStringLiteral("error %1").arg(error);
    }
}

std::unique_ptr<NamedMutex> NamedMutex::Create(
    const QString& name, bool initialOwner, std::int32_t* error)
{
    std::int32_t code = 0;
    auto holder = Acquire(name, Kind::Mutex, Mode::Create, 0, false, false, &code);
    SetError(error, code);
    if (!holder)
        return nullptr;
    std::unique_ptr<NamedMutex> mutex(new NamedMutex(std::make_unique<Impl>(std::move(holder))));
    // As on Windows, an initial owner of an existing mutex does not become its owner.
    mutex->m_owned = initialOwner && code != kErrorAlreadyExists;
    return mutex;
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const QString& name, std::int32_t* error)
{
    auto holder = Acquire(name, Kind::Mutex, Mode::Open, 0, false, false, error);
    if (!holder)
        return nullptr;
    SetError(error, kErrorSuccess);
    return std::unique_ptr<NamedMutex>(new NamedMutex(std::make_unique<Impl>(std::move(holder))));
}

bool NamedMutex::Release()
{
    const bool wasOwned = m_owned;
    m_owned = false;
    return wasOwned;
}

// --- NamedEvent ---

struct NamedEvent::Impl {
    std::unique_ptr<Holder> holder;
};

NamedEvent::NamedEvent(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> NamedEvent::Create(
    const QString& name, EventReset reset, bool initiallySignalled, std::int32_t* error)
{
    auto holder = Acquire(
        name, Kind::Event, Mode::Create, 0, reset == EventReset::Manual, initiallySignalled, error);
    if (!holder)
        return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::make_unique<Impl>(std::move(holder))));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const QString& name, std::int32_t* error)
{
    auto holder = Acquire(name, Kind::Event, Mode::Open, 0, false, false, error);
    if (!holder)
        return nullptr;
    SetError(error, kErrorSuccess);
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::make_unique<Impl>(std::move(holder))));
}

void NamedEvent::Set()
{
    SharedHeader* h = m_impl->holder->header;
    h->signalled.store(1);
    h->sequence.fetch_add(1);
    Futex(&h->sequence, FUTEX_WAKE, INT_MAX, nullptr);
}

void NamedEvent::Reset()
{
    m_impl->holder->header->signalled.store(0);
}

bool NamedEvent::IsSignalled() const
{
    return m_impl->holder->header->signalled.load() != 0;
}

WaitResult NamedEvent::Wait(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    SharedHeader* h = m_impl->holder->header;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // Read the sequence before the state: a set in between changes the sequence, so the
        // futex wait below returns at once instead of missing the wake-up.
        const std::uint32_t sequence = h->sequence.load();
        if (h->manualReset) {
            if (h->signalled.load())
                return kWaitObject0;
        } else {
            std::uint32_t expected = 1;
            if (h->signalled.compare_exchange_strong(expected, 0))
                return kWaitObject0;
        }
        timespec timeout {};
        const timespec* timeoutPtr = nullptr;
        if (timeoutMs != kInfinite) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return kWaitTimeout;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = ns / 1000000000;
            timeout.tv_nsec = ns % 1000000000;
            timeoutPtr = &timeout;
        }
        if (Futex(&h->sequence, FUTEX_WAIT, sequence, timeoutPtr) != 0 && errno != EAGAIN
            && errno != EINTR && errno != ETIMEDOUT)
            return kWaitFailed;
    }
}

// --- FileMapping ---

struct FileMapping::Impl {
    std::unique_ptr<Holder> holder;
};

FileMapping::FileMapping(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

FileMapping::~FileMapping() = default;

std::unique_ptr<FileMapping> FileMapping::Create(
    const QString& name, std::uint32_t size, std::int32_t* error)
{
    auto holder = Acquire(name, Kind::Mapping, Mode::Create, size, false, false, error);
    if (!holder)
        return nullptr;
    return std::unique_ptr<FileMapping>(new FileMapping(std::make_unique<Impl>(std::move(holder))));
}

std::unique_ptr<FileMapping> FileMapping::Open(const QString& name, std::int32_t* error)
{
    auto holder = Acquire(name, Kind::Mapping, Mode::Open, 0, false, false, error);
    if (!holder)
        return nullptr;
    SetError(error, kErrorSuccess);
    return std::unique_ptr<FileMapping>(new FileMapping(std::make_unique<Impl>(std::move(holder))));
}

void* FileMapping::Data() const
{
    return m_impl->holder->data;
}

std::uint32_t FileMapping::Size() const
{
    return m_impl->holder->dataSize;
}

} // namespace platform::kernel
