/*
 * Reads a database's main file chunk by chunk through SQLite's own file methods, passing one
 * buffer first to the checksum and then to the optional target.
 */
#include "provider/DatabaseCopy.h"

#include <algorithm>
#include <memory>

namespace ledgerhub::provider {

sqlite3_file* MainFileOf(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return nullptr;
    return file;
}

bool ReadMainFile(sqlite3_file* source, std::int64_t bytes, CImageChecksum& checksum,
                  CDurableFile* target, std::string& error) {
    const auto buffer = std::make_unique<std::uint8_t[]>(kCopyChunkBytes);
    for (std::int64_t offset = 0; offset < bytes;) {
        // The last chunk is whatever remains: when bytes is two and a half chunks, the third pass
        // reads half a chunk.
        const auto chunk = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kCopyChunkBytes), bytes - offset));
        const std::span<const std::uint8_t> data(buffer.get(), chunk);
        // A file shorter than bytes fails here too, because SQLite's xRead reports a short read as
        // an error.
        if (source->pMethods->xRead(source, buffer.get(), static_cast<int>(chunk), offset) !=
                SQLITE_OK ||
            !checksum.Update(data)) {
            error = "cannot read the database file";
            return false;
        }
        if (target != nullptr && !target->Write(data, offset)) {
            error = "cannot write " + target->TemporaryPath();
            return false;
        }
        offset += static_cast<std::int64_t>(chunk);
    }
    return true;
}

}  // namespace ledgerhub::provider
