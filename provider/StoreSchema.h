#pragma once
// The tables a new database starts with: every database's file list (sysfiles, whose logical
// names a backup carries), and the store schema of VRN_Data and VRN_Demo with its stored
// procedure proc_CaculateCostAll.

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace ledgerhub::provider {

inline constexpr std::string_view kStoreVersion = "4.0.1";
inline constexpr int kDataFileId = 1;
inline constexpr int kLogFileId = 2;

// sysfiles with "<database>" (data) and "<database>_Log" (log).
bool CreateFileList(sqlite3* db, std::string_view database, const std::string& dataFile,
                    const std::string& logFile);

bool CreateStoreSchema(sqlite3* db);

}  // namespace ledgerhub::provider
