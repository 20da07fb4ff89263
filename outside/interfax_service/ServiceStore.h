#pragma once

#include <QString>
#include <sqlite3.h>

namespace interfax_service {

/// One connection to the service's store, with its tables made on first open. Several
/// processes (the server and the commands that feed it) use the store at once.
class ServiceStore {
public:
    ServiceStore();
    ~ServiceStore();
    ServiceStore(const ServiceStore&) = delete;
    ServiceStore& operator=(const ServiceStore&) = delete;

    /// Null when the store cannot be opened; Error() tells why.
    sqlite3* Db() const { return m_db; }
    QString Error() const { return m_error; }
    /// Runs SQL without results; false (and Error()) on failure.
    bool Exec(const char* sql);

private:
    sqlite3* m_db = nullptr;
    QString m_error;
};

} // namespace interfax_service
