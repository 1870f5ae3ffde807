#pragma once
// Builds a new database file under a temporary name and moves it into place only when its
// schema is complete, so a failure never leaves half a database under the real name.

#include <sqlite3.h>

#include <functional>
#include <string>

namespace ledgerhub::provider {

// Fails when the target exists. dataFolder is handed to the connection (see CSqliteDb::Open).
bool BuildDatabaseFile(const std::string& target, const std::string& dataFolder,
                       const std::function<bool(sqlite3*)>& buildSchema, std::string& error);

}  // namespace ledgerhub::provider
