#include "ledgerhub/backup/DiskRoom.h"

#include <filesystem>
#include <system_error>

#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

std::optional<RoomShortage> MissingRoom(const std::string& file, const std::string& folder) {
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    const auto free = platform::FreeBytes(folder);
    if (error || !free) return std::nullopt;
    const RoomShortage room{bytes + kRoomReserveBytes, *free};
    if (room.free >= room.needed) return std::nullopt;
    return room;
}

}  // namespace ledgerhub::backup
