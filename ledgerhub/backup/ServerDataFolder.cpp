/*
 * Finds a folder by asking the server for the master database's file and cutting the path after
 * its last slash.
 */
#include "ledgerhub/backup/ServerDataFolder.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"

namespace ledgerhub::backup {

std::string ServerDataFolder(db::CStoreDb& db) {
    std::u16string master;
    db.RunSQLScript2(DataFileQuery(db::kMasterDatabase), master);
    const std::string path = ToPath(master);
    const auto separator = path.rfind('/');
    // "/data/master.mdf" gives "/data/".
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace ledgerhub::backup
