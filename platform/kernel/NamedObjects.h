#pragma once

#include <QString>
#include <cstdint>
#include <memory>

/// Named kernel objects shared by the user's processes: mutexes, events and file mappings.
/// They live in the world root's run folder. An object exists while a live process holds a
/// handle to it; when its last holder ends, normally or by a crash, it is gone, and the next
/// "create" makes a fresh one. Mutexes, events and mappings share one name space, as on
/// Windows; names compare with regard to case. "Local\" and "Global\" prefixes are accepted and
/// mean the same per-user name space.
namespace platform::kernel {

/// Results of a wait, with their Windows values.
enum WaitResult : std::uint32_t {
    kWaitObject0 = 0,
    kWaitTimeout = 258,
    kWaitFailed = 0xFFFFFFFF,
};

/// A time-out that never ends.
constexpr int kInfinite = -1;

enum class EventReset {
    Manual, ///< stays signalled until reset; a set releases every waiter
    Automatic, ///< a set releases one waiter and the event is reset again
};

/// A named mutex. The suite uses only its existence (a program "holds" it while it runs), so
/// a handle can be created, opened and released; waiting on a mutex is not offered.
class NamedMutex {
public:
    /// Creates the mutex, or opens it when it exists already: then *error is 183 and the
    /// handle is valid, as on Windows. On failure nullptr and *error: 87 for an empty or
    /// over-long name, 6 when the name belongs to another kind of object, 5 when the run folder
    /// cannot be used, 112 when the disk holds no room for it (the system's reason: "No space
    /// left on device"); a new object that fails leaves no file behind.
    static std::unique_ptr<NamedMutex> Create(
        const QString& name, bool initialOwner, std::int32_t* error = nullptr);
    /// Opens an existing mutex; nullptr and *error 2 when no live process holds it.
    static std::unique_ptr<NamedMutex> Open(const QString& name, std::int32_t* error = nullptr);

    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    /// Gives up ownership taken by an initially owned create; false when not owned.
    bool Release();

private:
    struct Impl;
    explicit NamedMutex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    bool m_owned = false;
};

/// A named event with manual or automatic reset. The signalled state lives in the object's
/// shared memory, so a set in one process releases a waiter in another.
class NamedEvent {
public:
    /// Creates the event, or opens it when it exists: *error 183, the existing event keeps its
    /// reset mode and state (the arguments are ignored then), as on Windows. Failures as for
    /// NamedMutex::Create.
    static std::unique_ptr<NamedEvent> Create(const QString& name, EventReset reset,
        bool initiallySignalled, std::int32_t* error = nullptr);
    /// Opens an existing event; nullptr and *error 2 when no live process holds it.
    static std::unique_ptr<NamedEvent> Open(const QString& name, std::int32_t* error = nullptr);

    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void Set();
    void Reset();
    /// Waits until the event is signalled (an automatic event is reset by the wait that
    /// takes it) or timeoutMs passed (kInfinite: no limit); 0 or 258.
    [[nodiscard]] WaitResult Wait(int timeoutMs);
    /// The state without changing it.
    bool IsSignalled() const;

private:
    struct Impl;
    explicit NamedEvent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

/// Why a Create failed, for a person: the system's words for a full disk ("No space left on
/// device"), else what the error code means.
QString CreateFailureText(std::int32_t error);

/// A named block of shared memory, zero-filled when it is created.
class FileMapping {
public:
    /// Creates a block of size bytes, or opens the existing one: *error 183 and the existing
    /// block keeps its size. Failures as for NamedMutex::Create; 87 also for a size of 0 or
    /// above 256 MiB, 8 when the memory cannot be had.
    static std::unique_ptr<FileMapping> Create(
        const QString& name, std::uint32_t size, std::int32_t* error = nullptr);
    /// Opens an existing block; nullptr and *error 2 when no live process holds it.
    static std::unique_ptr<FileMapping> Open(const QString& name, std::int32_t* error = nullptr);

    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    /// The shared bytes, valid while this handle lives.
    void* Data() const;
    std::uint32_t Size() const;

private:
    struct Impl;
    explicit FileMapping(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::kernel
