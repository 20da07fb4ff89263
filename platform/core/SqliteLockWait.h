#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <mutex>
#include <vector>

struct sqlite3;

namespace platform {

/// How a connection to one of the platform's SQLite stores (the registry's hives, the print
/// spooler's store, the mail store's index) waits for a lock another connection holds: up to
/// its bound, as a busy timeout would, but never in vain and never twice for one holder.
/// - A holder that is a stopped process (kill -STOP, a debugger) lets go only once it is
///   continued: the statement fails at once.
/// - Once a wait ran into its bound, the store counts as held: later statements fail at once
///   while a holder found then still holds it (where none was found, until a write of this
///   connection goes through). Every write of a run would otherwise wait its bound in turn.
/// The reason of such a failure names the holder where /proc/locks shows it.
class SqliteLockWait {
public:
    /// store: the store as its reasons name it ("the registry").
    SqliteLockWait(QString store, std::chrono::milliseconds bound);
    ~SqliteLockWait();
    SqliteLockWait(const SqliteLockWait&) = delete;
    SqliteLockWait& operator=(const SqliteLockWait&) = delete;

    /// Has db wait so for the locks of its database file, path, and of the files beside it (the
    /// log and its index). The object must outlive the connection, or be attached to another.
    void Attach(sqlite3* db, const QString& path);
    std::chrono::milliseconds Bound() const;
    void SetBound(std::chrono::milliseconds bound);
    /// Why the last wait of db's connection that gave up did ("the registry is held by process
    /// 4711 (python3), which is stopped"), forgotten once read; "" when none gave up since the
    /// last wait began, when the holder could not be found (the database's own "database is
    /// locked" says as much), or for a connection no wait is attached to. Speaks for a statement
    /// that failed with SQLITE_BUSY only.
    static QString TakeFailure(sqlite3* db);

private:
    static int Look(void* self, int count);
    static int Committed(void* self);
    int LookOnce(int count);

    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    QString m_store;
    QStringList m_files;
    std::chrono::milliseconds m_bound;
    std::chrono::steady_clock::time_point m_start;
    QString m_failure;
    bool m_held = false;
    std::vector<ProcessId> m_heldBy;
    QString m_heldReason;
};

} // namespace platform
