/*
 * Opens an SQLite connection of its own to the user hive and keeps an exclusive transaction on it,
 * while the registry's lock wait is shortened. Release() undoes both once, however often it is
 * called.
 */
#include "tests/support/UserHiveLock.h"

#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QFile>
#include <sqlite3.h>

namespace qvil::test {

UserHiveLock::UserHiveLock(std::chrono::milliseconds wait)
    : m_previousWait(platform::registry::SetLockWait(wait))
{
    const QByteArray path = QFile::encodeName(
        platform::RootFolderPath(platform::RootFolder::Registry) + QStringLiteral("/user.db"));
    m_held = sqlite3_open(path.constData(), &m_db) == SQLITE_OK
        && sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

UserHiveLock::~UserHiveLock()
{
    Release();
}

void UserHiveLock::Release()
{
    if (m_released)
        return;
    m_released = true;
    if (m_held)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_held = false;
    // Also reached when the lock was not obtained, as a failed open or BEGIN can still leave a
    // connection to close.
    sqlite3_close(m_db);
    platform::registry::SetLockWait(m_previousWait);
}

} // namespace qvil::test
