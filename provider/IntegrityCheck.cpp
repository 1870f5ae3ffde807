#include "provider/IntegrityCheck.h"

#include <shared_mutex>

#include "provider/Connection.h"
#include "provider/DatabaseRegistry.h"

namespace ledgerhub::provider {

bool CheckDatabaseIntegrity(const CDataFolder& folder, std::string_view database,
                            const RowSink& sink, std::string& error) {
    const auto connection = CConnection::Open(folder, database, ConnectionIdentity{});
    if (!connection) {
        error = "no online database of that name";
        return false;
    }
    // Held shared like any statement's, so a drop or restore waits for the check to end.
    std::shared_lock use(connection->State().use);
    if (!connection->IsCurrent()) {
        error = "the database was replaced meanwhile";
        return false;
    }
    // The check walks every index against its table: with SQLite's small default cache it
    // rereads pages from the file system all the time and takes twice as long. The connection
    // is the check's own, and the cache grows only as far as the database.
    sqlite3_exec(connection->Handle(), "PRAGMA cache_size = -262144", nullptr, nullptr, nullptr);
    // All findings in one row: RunSQLScript2 passes on the first row only.
    CSqliteStatement check(connection->Handle(),
                           "SELECT group_concat(integrity_check, char(10)) "
                           "FROM pragma_integrity_check");
    const CDatabaseTurn turn(connection->State(), connection->Handle(), false);
    if (check.Step() != SQLITE_ROW) {
        error = sqlite3_errmsg(connection->Handle());
        return false;
    }
    if (sink) sink(check.Get());
    return true;
}

}  // namespace ledgerhub::provider
