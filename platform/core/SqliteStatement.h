#pragma once

#include <QByteArray>
#include <QString>
#include <sqlite3.h>

namespace platform {

/// Runs SQL that gives no rows (one statement or several); SQLite's code.
inline int SqliteExec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

/// One prepared statement of the platform's SQLite stores (registry hives, print spooler):
/// binds that stop at the first failure, steps that tell whether a row came, and the last
/// SQLite code for the caller to map to a Windows error.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    /// True while no step or bind has failed.
    bool Ok() const { return m_rc == SQLITE_OK || m_rc == SQLITE_ROW; }
    int Rc() const { return m_rc; }

    SqliteStatement& Bind(int index, qint64 value)
    {
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    SqliteStatement& Bind(int index, const QString& text)
    {
        if (m_rc == SQLITE_OK) {
            const QByteArray utf8 = text.toUtf8();
            m_rc = sqlite3_bind_text(
                m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    SqliteStatement& Bind(int index, const QByteArray& blob)
    {
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_blob64(
                m_stmt, index, blob.constData(), quint64(blob.size()), SQLITE_TRANSIENT);
        return *this;
    }

    /// Steps once; true while there is a row. The final code is in Rc().
    bool Step()
    {
        if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW)
            return false;
        m_rc = sqlite3_step(m_stmt);
        if (m_rc == SQLITE_ROW)
            return true;
        if (m_rc == SQLITE_DONE)
            m_rc = SQLITE_OK;
        return false;
    }

    /// Runs a statement that gives no rows; true when it ran.
    bool Run()
    {
        Step();
        return Ok();
    }

    qint64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString Text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)),
            sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray Blob(int column) const
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, column)),
            sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

/// A write transaction of the platform's SQLite stores, taken at once ("IMMEDIATE"), so a
/// writer waits for another at its start rather than failing at its first write. Rolled back
/// unless committed.
class SqliteWriteTransaction {
public:
    explicit SqliteWriteTransaction(sqlite3* db)
        : m_db(db)
        , m_rc(SqliteExec(db, "BEGIN IMMEDIATE"))
    {
    }
    ~SqliteWriteTransaction()
    {
        if (m_rc == SQLITE_OK && !m_done)
            SqliteExec(m_db, "ROLLBACK");
    }
    SqliteWriteTransaction(const SqliteWriteTransaction&) = delete;
    SqliteWriteTransaction& operator=(const SqliteWriteTransaction&) = delete;

    /// True when the transaction began; its code in Rc().
    bool Ok() const { return m_rc == SQLITE_OK; }
    int Rc() const { return m_rc; }
    /// Commits, or rolls back when the commit fails; the commit's code.
    int Commit()
    {
        m_done = true;
        const int rc = SqliteExec(m_db, "COMMIT");
        if (rc != SQLITE_OK)
            SqliteExec(m_db, "ROLLBACK");
        return rc;
    }

private:
    sqlite3* m_db;
    int m_rc;
    bool m_done = false;
};

} // namespace platform
