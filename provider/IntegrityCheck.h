#pragma once
// DBCC CHECKDB: SQLite's integrity_check of a database of the data folder, over a connection of
// its own, so any connection with server rights may check any online database. Safe to call from
// any thread.

#include <string>
#include <string_view>

#include "provider/DataFolder.h"
#include "provider/StatementRunner.h"

namespace ledgerhub::provider {

// Hands the sink one row of one text column: "ok", or the findings one per line. False with the
// reason when the database is unknown, not online, replaced meanwhile or the check cannot run.
bool CheckDatabaseIntegrity(const CDataFolder& folder, std::string_view database,
                            const RowSink& sink, std::string& error);

}  // namespace ledgerhub::provider
