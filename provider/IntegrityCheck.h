#pragma once
// DBCC CHECKDB: what SQLite's integrity_check finds in a database of the data folder, at the
// speed of sequential reads: quick_check, and each index's records compared with its table by
// keyed digests of a scan of both (CheckPlan, IndexRecords, IndexDigest). Runs on connections of
// its own, so any connection with server rights may check any online database. Safe to call from
// any thread; it uses a second thread of its own, ended before it returns.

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
