#pragma once

#include "platform/core/WorldRoot.h"

#include <QFile>
#include <QString>
#include <sqlite3.h>

namespace qvil::test {

/// The world root's engine refuses to store a fax once it holds `kept` more faxes than it does
/// now, as a store that cannot be written refuses one ("the fax cannot be stored"), until the
/// refusal is lifted. The engine's server must have made its store already.
class EngineRefusal {
public:
    explicit EngineRefusal(int kept)
    {
        const QString store = platform::WorldRoot() + QStringLiteral("/outside/telvox/engine.db");
        if (!QFile::exists(store)
            || sqlite3_open(QFile::encodeName(store).constData(), &m_db) != SQLITE_OK)
            return;
        sqlite3_busy_timeout(m_db, 30000);
        const QByteArray sql = "CREATE TABLE IF NOT EXISTS refusal(after INTEGER);"
                               "DELETE FROM refusal;"
                               "INSERT INTO refusal VALUES((SELECT count(*) FROM faxes) + "
            + QByteArray::number(kept)
            + ");"
              "CREATE TRIGGER IF NOT EXISTS refusal BEFORE INSERT ON faxes "
              "WHEN (SELECT count(*) FROM faxes) >= (SELECT after FROM refusal) "
              "BEGIN SELECT RAISE(ABORT, 'the store refuses'); END;";
        m_armed = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~EngineRefusal()
    {
        Lift();
        sqlite3_close(m_db);
    }
    EngineRefusal(const EngineRefusal&) = delete;
    EngineRefusal& operator=(const EngineRefusal&) = delete;

    bool Armed() const { return m_armed; }
    /// The engine stores faxes again.
    void Lift()
    {
        if (m_armed)
            m_armed
                = sqlite3_exec(m_db, "DELETE FROM refusal", nullptr, nullptr, nullptr) != SQLITE_OK;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_armed = false;
};

} // namespace qvil::test
