#pragma once
// RESTORE: checking a backup, restoring a database from it (left restoring or brought online),
// and RESTORE LOG ... WITH RECOVERY, which brings a restoring database online. A database file
// is only ever replaced whole. Safe to call from other threads.

#include <string>

#include "provider/DataFolder.h"
#include "provider/Statement.h"
#include "provider/StatementRunner.h"

namespace ledgerhub::provider {

// Reads the whole backup and checks its checksum (or, without one, its structure).
bool VerifyBackupFile(const std::string& disk, std::string& error);

// The backup's logical and physical file names, one row each (LogicalName, PhysicalName, Type:
// D or L), once its length, its trailer and its file list show it whole; its pages are not read.
bool ListBackupFiles(const std::string& disk, const RowSink& sink, std::string& error);

// One row describing the backup (DatabaseName, BackupType, Compressed, Position, BackupSize: the
// database's bytes, CompressedBackupSize: the file's, BackupStartDate, BackupFinishDate), once it
// is whole in structure, as for the file list.
bool ListBackupHeader(const std::string& disk, const RowSink& sink, std::string& error);

bool RestoreDatabaseFromDisk(const CDataFolder& folder, const RestoreDatabase& restore,
                             std::string& error);

bool RestoreLogFromDisk(const CDataFolder& folder, const RestoreLog& restore, std::string& error);

}  // namespace ledgerhub::provider
