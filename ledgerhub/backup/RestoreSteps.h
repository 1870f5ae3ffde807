#pragma once
// The steps that put a store database back from a backup file, shared by the restore job and
// the start-up recovery, and the safety copy that a restore takes of the live database first.
// Each runs on the calling thread over that thread's CStoreDb connection to master.

#include <string>
#include <string_view>

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

// The safety copy lies in the store folder beside the backups. It has no description and not
// their extension, so no client lists, deletes, restores or overwrites it.
inline constexpr std::u16string_view kSafetyCopyName = u"恢复前备份.safe";

std::string SafetyCopyPath(const std::string& storeFolder);

// Where the database's log file goes: the folder of its data file (the whole path when that has
// no separator), then <database>_Log.ldf, so the two stores' logs never meet.
std::u16string LogFileTarget(std::u16string_view dataFile, std::u16string_view database);

// The data file path as the server records it; empty when the database is not there.
std::u16string DataFileOf(db::CStoreDb& db, std::u16string_view database);

// True when the backup file is whole and readable.
bool VerifyBackup(db::CStoreDb& db, const std::string& disk);

// Drops the database when it exists, restores it from the file with its data and log moved to
// the given paths (the server's own places when dataFile is empty) and brings it online. True
// when it is online again.
bool ReplaceDatabase(db::CStoreDb& db, std::u16string_view database, const std::string& disk,
                     std::u16string_view dataFile, std::u16string_view logFile);

// True when a connection to the database can be opened, i.e. it exists and is online. A thread
// has one connection at a time, so the caller connects to master afterwards.
bool DatabaseOnline(db::CStoreDb& db, std::u16string_view database);

}  // namespace ledgerhub::backup
