// Fills the engine's store of the current world root with count faxes, written straight in the
// earlier one-table layout that the engine server takes over at its start; record gives each
// fax's fields by its id. For the benches that need a large engine history.
#pragma once

#include "outside/telvox/EngineProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <sqlite3.h>

namespace bench {

inline bool FillEngineStore(int count, const std::function<QJsonObject(int)>& record)
{
    QDir().mkpath(telvox::EngineFolder());
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(telvox::EngineFolder() + u"/engine.db");
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db,
                  "PRAGMA journal_mode=WAL; BEGIN;"
                  "CREATE TABLE faxes(id INTEGER PRIMARY KEY AUTOINCREMENT, data TEXT NOT NULL);",
                  nullptr, nullptr, nullptr)
        == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "INSERT INTO faxes(id, data) VALUES(?, ?)", -1, &insert, nullptr)
            == SQLITE_OK;
    for (int id = 1; ok && id <= count; ++id) {
        const QByteArray data = QJsonDocument(record(id)).toJson(QJsonDocument::Compact);
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, data.constData(), int(data.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace bench
