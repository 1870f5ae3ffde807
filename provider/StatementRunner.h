#pragma once
// Runs statements on a connection with SQL Server's meaning: the server statements (logins,
// drop, backup, restore) on the catalogue and the files, procedures from the database itself,
// everything else as one SQLite statement. One statement per call; a batch is refused. Used on
// the thread that owns the connection.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "provider/Connection.h"

namespace ledgerhub::provider {

// Gets each row of a query; returns false to stop reading.
using RowSink = std::function<bool(sqlite3_stmt* row)>;

struct StatementResult {
    bool ok = false;
    bool disconnected = false;  // the database was isolated, dropped or replaced meanwhile
    std::int64_t changes = 0;   // rows changed by a plain statement
    std::string error;
};

enum class StatementScope { Any, BackupRestoreOnly };

StatementResult RunStatement(CConnection& connection, std::string_view text, const RowSink& sink,
                             StatementScope scope = StatementScope::Any);

// SINGLE_USER WITH ROLLBACK IMMEDIATE: waits for running statements on the database, then
// disconnects every other connection to it. Unknown names: nothing happens.
// Safe to call from other threads.
void IsolateDatabase(const CDataFolder& folder, std::string_view database, CConnection* own);

// Appends to the store database's tblOperateInfo; false on master or on failure.
bool AddOperateInfo(CConnection& connection, std::string_view code, bool flag,
                    std::string_view text);

}  // namespace ledgerhub::provider
