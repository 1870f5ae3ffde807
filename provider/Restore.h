#pragma once
// RESTORE: checking a backup, restoring a database from it (left restoring or brought online),
// and RESTORE LOG ... WITH RECOVERY, which brings a restoring database online. A database file
// is only ever replaced whole. Safe to call from other threads.

#include <string>

#include "provider/DataFolder.h"
#include "provider/Statement.h"

namespace ledgerhub::provider {

bool VerifyBackupFile(const std::string& disk, std::string& error);

bool RestoreDatabaseFromDisk(const CDataFolder& folder, const RestoreDatabase& restore,
                             std::string& error);

bool RestoreLogFromDisk(const CDataFolder& folder, const RestoreLog& restore, std::string& error);

}  // namespace ledgerhub::provider
