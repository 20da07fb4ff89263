#pragma once

#include <QByteArray>
#include <QString>
#include <sqlite3.h>

namespace platform {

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

} // namespace platform
