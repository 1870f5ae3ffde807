/*
 * Asks the server for the path of a database's data file and reads the size from the file system,
 * so that path must be reachable from this process.
 */
#include "ledgerhub/backup/DatabaseSize.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"

namespace ledgerhub::backup {

std::optional<std::uint64_t> DatabaseBytes(db::CStoreDb& db, std::u16string_view database) {
    std::u16string dataFile;
    db.RunSQLScript2(DataFileQuery(database), dataFile);
    // No path means no size, rather than a size of 0.
    if (dataFile.empty()) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(ToPath(dataFile), error);
    if (error) return std::nullopt;
    return size;
}

}  // namespace ledgerhub::backup
