/*
 * Compares what a copy would take, with the reserve, to what the target file system has free. An
 * unknown size travels through as an empty optional and ends in no shortage, so a failed look does
 * not block a copy.
 */
#include "ledgerhub/backup/DiskRoom.h"

#include <filesystem>
#include <system_error>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

std::optional<RoomShortage> MissingRoom(std::optional<std::uint64_t> bytes,
                                        const std::string& folder) {
    const auto free = platform::FreeBytes(folder);
    if (!bytes || !free) return std::nullopt;
    // A file of 100,000,000 bytes and the reserve of 67,108,864 make 167,108,864 needed; exactly
    // that much free is enough.
    const RoomShortage room{*bytes + kRoomReserveBytes, *free};
    if (room.free >= room.needed) return std::nullopt;
    return room;
}

std::optional<std::uint64_t> FileBytes(const std::string& file) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return bytes;
}

std::optional<std::uint64_t> DatabaseBytes(db::CStoreDb& db, std::u16string_view database) {
    std::u16string dataFile;
    db.RunSQLScript2(DataFileQuery(database), dataFile);
    if (dataFile.empty()) return std::nullopt;
    return FileBytes(ToPath(dataFile));
}

}  // namespace ledgerhub::backup
