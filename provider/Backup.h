#pragma once
// BACKUP DATABASE: a consistent copy of a database taken while it stays online, published
// under the target name only when complete and on disk. Safe to call from other threads.

#include <string>

#include "provider/DataFolder.h"
#include "provider/Statement.h"

namespace ledgerhub::provider {

// An existing target is refused and left alone; a failure leaves neither the target nor a
// temporary file.
bool BackupDatabaseToDisk(const CDataFolder& folder, const BackupDatabase& backup,
                          std::string& error);

}  // namespace ledgerhub::provider
