#pragma once
// The database server's data folder, where master lives: the drills' scratch databases go there,
// and so does the backups' health record. Asked of the server, which alone decides it. Runs on
// the caller's connection, from any thread.

#include <string>

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

// With a trailing '/'; empty when it cannot be read.
std::string ServerDataFolder(db::CStoreDb& db);

}  // namespace ledgerhub::backup
