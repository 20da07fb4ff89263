#pragma once

#include <chrono>

struct sqlite3;

namespace qvil::test {

/// Holds the test root's user hive as another process's write would, so that every registry
/// write is refused, after a short wait rather than the 15 seconds a program waits, until
/// Release() or the object's end.
class UserHiveLock {
public:
    explicit UserHiveLock(std::chrono::milliseconds wait = std::chrono::milliseconds(100));
    ~UserHiveLock();
    UserHiveLock(const UserHiveLock&) = delete;
    UserHiveLock& operator=(const UserHiveLock&) = delete;

    /// Whether the hive is held (check it under ASSERT_TRUE).
    bool Held() const { return m_held; }
    /// Lets the hive go and gives writes their usual wait again.
    void Release();

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
    bool m_released = false;
    std::chrono::milliseconds m_previousWait;
};

} // namespace qvil::test
