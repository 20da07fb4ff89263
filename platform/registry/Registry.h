#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>

/// The registry as the suite's code expects it: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE are
/// two SQLite hives in the world root (HKEY_CLASSES_ROOT is the machine hive's
/// Software\Classes). Key and value names compare without regard to case and keep their case;
/// subkeys enumerate in case-insensitive name order, values in creation order. Every call
/// returns a Windows error code (0 on success). Each write is one atomic transaction, and
/// several processes may read and write at once. A hive that is corrupt or cannot be written
/// gives an error (1009, 5) and is never overwritten, truncated or reset; it is reported once
/// (SetHiveFailureHandler), so its cause is not lost in the callers' neutral results.
namespace platform::registry {

using Key = std::uint32_t;

constexpr Key kClassesRoot = 0x80000000;
constexpr Key kCurrentUser = 0x80000001;
constexpr Key kLocalMachine = 0x80000002;

enum ValueType : std::uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
};

// Access rights checked on handles.
constexpr std::uint32_t kKeyQueryValue = 0x0001;
constexpr std::uint32_t kKeySetValue = 0x0002;
constexpr std::uint32_t kKeyCreateSubKey = 0x0004;
constexpr std::uint32_t kKeyEnumerateSubKeys = 0x0008;

/// Longest key name component and value name, as on Windows.
constexpr int kMaxKeyNameLength = 255;
constexpr int kMaxValueNameLength = 16383;

/// Opens a key below root (a predefined root or an open handle); "" opens root itself again.
/// 2 when the key does not exist.
std::int32_t OpenKey(Key root, const QString& subKey, std::uint32_t access, Key* result);
/// Opens the key, creating it and every missing parent in one transaction.
std::int32_t CreateKey(Key root, const QString& subKey, std::uint32_t access, Key* result);
std::int32_t CloseKey(Key key);

/// Stores a value (the data as given; texts carry their terminating NUL).
std::int32_t SetValue(Key key, const QString& name, std::uint32_t type, const QByteArray& data);
/// Reads a value into a buffer of *size bytes. When data is too small: 234 and *size set to the
/// size needed. On success *size is the stored size. type and data may be null.
std::int32_t QueryValue(
    Key key, const QString& name, std::uint32_t* type, QByteArray* data, std::uint32_t* size);
std::int32_t DeleteValue(Key key, const QString& name);

/// The name of the value / subkey at a 0-based index, into a buffer of bufferChars characters
/// (NUL included); 259 past the end, 234 when the name does not fit.
std::int32_t EnumValue(Key key, std::uint32_t index, QString* name, std::uint32_t bufferChars);
std::int32_t EnumKey(Key key, std::uint32_t index, QString* name, std::uint32_t bufferChars);

/// Deletes a subkey that has no subkeys of its own (5 when it has).
std::int32_t DeleteKey(Key key, const QString& subKey);
std::int32_t QueryInfoKey(Key key, std::uint32_t* subKeys, std::uint32_t* values);
std::int32_t FlushKey(Key key);

/// One change of a batch, below the batch's key ("" is that key itself).
struct Change {
    enum class Kind {
        SetValue, ///< creates the key and its missing parents
        DeleteValue, ///< a missing key or value is no failure
        DeleteSubKeys, ///< every subkey with its whole subtree; the key and its values stay
    };
    Kind kind = Kind::SetValue;
    QString subKey;
    QString name;
    std::uint32_t type = kRegNone;
    QByteArray data;
};

/// Applies the changes in order as one transaction, so that every reader (in any process)
/// sees all of them or none. On the first change that fails nothing at all is changed and
/// that change's error is returned (87 for a name or value over the limits, 5 without the
/// rights SetValue and, to create keys, CreateSubKey on the handle).
std::int32_t ApplyChanges(Key key, const QList<Change>& changes);

/// A hive that cannot be used: which one, its file and what is wrong with it.
struct HiveFailure {
    QString hive; ///< "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"
    QString path; ///< the hive's file
    /// what its calls return: 1009 damaged, 5 no access, 112 no room on its disk ...
    std::int32_t error = 0;
    /// what was found, in the database's words; the system's reason for a full disk
    QString detail;
};

/// Told once per hive file and process when a hive cannot be opened or fails its check on
/// opening. Runs on the thread of the call that found it, after the registry's lock is let go,
/// so it may use the registry (the failed hive keeps failing, and is not reported again).
using HiveFailureHandler = std::function<void(const HiveFailure& failure)>;
/// Installs the handler (an empty function: none). Failures found while there was none are
/// given to the next handler installed.
void SetHiveFailureHandler(HiveFailureHandler handler);

/// How long a call waits for a hive that another connection holds locked before it gives up
/// with 1013: 15 seconds unless set, longer than any writer of the suite holds a hive. Applies
/// at once to the open hives and to those opened later in the process; a negative wait counts
/// as 0. Returns the wait it replaces. Tests of a store that refuses shorten it.
/// A holder that is a stopped process is not waited for, and one that kept the hive past the
/// wait is waited for once: the writes after it fail at once while it keeps the hive
/// (platform::SqliteLockWait). The failure's reason names the holder (FirstWriteFailure).
std::chrono::milliseconds SetLockWait(std::chrono::milliseconds wait);

/// The writes of this process that a hive held by another program refused, since it started:
/// each setting once, in the order they were refused ("HKEY_CURRENT_USER\<key>\<value>"; a
/// key made or deleted, or a batch of changes: its key), and the first refusal's reason ("the
/// registry is held by process 4711 (python3), which did not let go of it within 15 s"). A
/// program says them once where its user hears it.
struct RefusedWrites {
    QString reason;
    QStringList settings;
};
RefusedWrites WritesRefusedByAHold();

/// Opens both hives of the world root (a missing hive is created empty) and checks them
/// through. Returns the hives that cannot be used, each also given to the handler if it was
/// not before; an empty list when both are sound.
QList<HiveFailure> CheckHives();

/// Why the first write of this thread (a key created or deleted, a value set or deleted, a
/// batch of changes) that failed since ClearWriteFailure failed, in the system's words ("No
/// space left on device"); empty when none failed. A caller whose stores say only that they
/// failed asks it once, to tell the user why.
QString FirstWriteFailure();
/// Forgets the write failure noted on this thread.
void ClearWriteFailure();

/// Text helpers for the system's ANSI interface: the bytes of a text with its NUL, and back.
QByteArray TextData(const QString& text);
QString TextFromData(const QByteArray& data);

} // namespace platform::registry
