#include "provider/DatabaseCopy.h"

#include <algorithm>
#include <memory>

namespace ledgerhub::provider {

bool CopyMainFile(sqlite3* db, CDurableFile& target, std::string& error) {
    sqlite3_file* source = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &source) != SQLITE_OK ||
        source == nullptr || source->pMethods == nullptr) {
        error = "the database file is not open";
        return false;
    }
    sqlite3_int64 size = 0;
    if (source->pMethods->xFileSize(source, &size) != SQLITE_OK) {
        error = "cannot read the size of the database file";
        return false;
    }
    const auto buffer = std::make_unique<std::uint8_t[]>(kCopyChunkBytes);
    for (sqlite3_int64 offset = 0; offset < size;) {
        const auto chunk = static_cast<int>(
            std::min<sqlite3_int64>(static_cast<sqlite3_int64>(kCopyChunkBytes), size - offset));
        if (source->pMethods->xRead(source, buffer.get(), chunk, offset) != SQLITE_OK) {
            error = "cannot read the database file";
            return false;
        }
        if (!target.Write({buffer.get(), static_cast<std::size_t>(chunk)}, offset)) {
            error = "cannot write " + target.TemporaryPath();
            return false;
        }
        offset += chunk;
    }
    return true;
}

}  // namespace ledgerhub::provider
