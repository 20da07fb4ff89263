/*
 * Decides, as SQLite's busy handler, how long a connection waits for a locked store, and keeps a
 * text that says who held it. Attach registers the object with the connection and in a
 * process-wide map; SQLite then calls Look for each retry, and TakeFailure finds the object again
 * by its connection. A wait ends early for a stopped process, or for a holder that already
 * outlasted an earlier bound; a commit clears that memory.
 */
#include "platform/core/SqliteLockWait.h"

#include "platform/process/Process.h"

#include <algorithm>
#include <map>
#include <sqlite3.h>
#include <thread>
#include <utility>

namespace platform {

namespace {

// The waits by their connection, for the stores' error texts, which know the connection only.
// Never destroyed: a store's connection may be closed while the program ends.
struct Attached {
    // Guards the map alone. It is released before an object's m_mutex is taken, so the two cannot
    // deadlock.
    std::mutex mutex;
    std::map<sqlite3*, SqliteLockWait*> waits;
};

Attached& TheAttached()
{
    static auto* attached = new Attached();
    return *attached;
}

} // namespace

SqliteLockWait::SqliteLockWait(QString store, std::chrono::milliseconds bound)
    : m_store(std::move(store))
    , m_bound(std::max(bound, std::chrono::milliseconds(0)))
{
}

// Only the map entry goes. SQLite still has this object as the argument of both callbacks, so the
// connection must not run them any more.
SqliteLockWait::~SqliteLockWait()
{
    Attached& attached = TheAttached();
    const std::lock_guard lock(attached.mutex);
    std::erase_if(attached.waits, [this](const auto& entry) { return entry.second == this; });
}

void SqliteLockWait::Attach(sqlite3* db, const QString& path)
{
    {
        Attached& attached = TheAttached();
        const std::lock_guard lock(attached.mutex);
        std::erase_if(attached.waits, [this](const auto& entry) { return entry.second == this; });
        attached.waits[db] = this;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_db = db;
        // In WAL mode the locks lie on the "-shm" file, so looking at the database file alone
        // would miss their holders.
        m_files = QStringList { path, path + u"-wal", path + u"-shm" };
        m_failure.clear();
        m_held = false;
        m_heldBy.clear();
        m_heldReason.clear();
    }
    // A connection has one busy handler: this replaces an earlier one, and a later
    // sqlite3_busy_timeout would replace this.
    sqlite3_busy_handler(db, Look, this);
    sqlite3_commit_hook(db, Committed, this);
}

std::chrono::milliseconds SqliteLockWait::Bound() const
{
    const std::lock_guard lock(m_mutex);
    return m_bound;
}

void SqliteLockWait::SetBound(std::chrono::milliseconds bound)
{
    const std::lock_guard lock(m_mutex);
    m_bound = std::max(bound, std::chrono::milliseconds(0));
}

QString SqliteLockWait::TakeFailure(sqlite3* db)
{
    SqliteLockWait* wait = nullptr;
    {
        Attached& attached = TheAttached();
        const std::lock_guard lock(attached.mutex);
        const auto it = attached.waits.find(db);
        if (db == nullptr || it == attached.waits.end())
            return {};
        wait = it->second;
    }
    const std::lock_guard lock(wait->m_mutex);
    // Taking the text empties it, so one failure is not reported twice.
    return std::exchange(wait->m_failure, QString());
}

int SqliteLockWait::Look(void* self, int count)
{
    return static_cast<SqliteLockWait*>(self)->LookOnce(count);
}

// A write went through: whoever held the store let go of it.
int SqliteLockWait::Committed(void* self)
{
    auto& wait = *static_cast<SqliteLockWait*>(self);
    const std::lock_guard lock(wait.m_mutex);
    wait.m_held = false;
    // Zero lets the commit go on; any other value would turn it into a rollback.
    return 0;
}

// Looks in /proc/locks without the object's lock, so a reader of the failure never waits for it.
int SqliteLockWait::LookOnce(int count)
{
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    const QStringList files = m_files;
    // SQLite counts from 0 for each new wait, so this starts the clock and drops the text of the
    // last one.
    if (count == 0) {
        m_start = now;
        m_failure.clear();
        if (m_held) {
            // Held since an earlier wait ran into its bound: no second wait for the same holder.
            const std::vector<ProcessId> heldBy = m_heldBy;
            lock.unlock();
            const std::vector<ProcessId> holders = process::LockHolders(files);
            lock.lock();
            // One common process is enough: held by 41 and 52 before, by 52 and 60 now, still
            // counts as the same. With no holder recorded a change cannot be seen, so the wait is
            // refused until a commit.
            const bool same = heldBy.empty()
                || std::any_of(holders.begin(), holders.end(), [&heldBy](ProcessId pid) {
                       return std::find(heldBy.begin(), heldBy.end(), pid) != heldBy.end();
                   });
            if (same) {
                m_failure = m_heldReason;
                return 0;
            }
            m_held = false;
        }
    }
    // Only every eighth look searches for a stopped holder. The sleeps put the second search about
    // 91 ms after the first (1+2+4+8+16+20+20+20), later ones some 160 ms apart.
    if (count % 8 == 0) {
        lock.unlock();
        const ProcessId stopped = process::StoppedLockHolder(files);
        const QString holder = stopped ? process::ProcessLabel(stopped) : QString();
        lock.lock();
        if (stopped) {
            m_failure = QStringLiteral("%1 is held by %2, which is stopped").arg(m_store, holder);
            return 0;
        }
    }
    // The bound is read afresh at each look, so SetBound also changes a wait under way. A bound of
    // 0 fails at the first look.
    const auto left
        = m_bound - std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    if (left <= std::chrono::milliseconds(0)) {
        const QString bound = QString::number(double(m_bound.count()) / 1000.0);
        lock.unlock();
        const std::vector<ProcessId> holders = process::LockHolders(files);
        const QString holder = holders.empty() ? QString() : process::ProcessLabel(holders.front());
        lock.lock();
        m_failure = holder.isEmpty()
            ? QString()
            : QStringLiteral("%1 is held by %2, which did not let go of it within %3 s")
                  .arg(m_store, holder, bound);
        // Remembered even when no holder was found; the text is then empty, and so is the one
        // given by the next refusal.
        m_held = true;
        m_heldBy = holders;
        m_heldReason = m_failure;
        return 0;
    }
    // The sleep is cut to the time left: with a bound of 50 ms, 31 ms pass in the first five
    // sleeps and the sixth takes at most 19.
    lock.unlock();
    // 1, 2, 4, 8, 16 ms, then 20 ms a look: a short write ends soon.
    std::this_thread::sleep_for(
        std::min(std::chrono::milliseconds(count < 5 ? 1 << count : 20), left));
    return 1;
}

} // namespace platform
