#pragma once
// Whether a disk has room for one more copy of a database: the drill's scratch database beside
// the live ones, the copy a restore takes before it replaces a database. A copy that does not fit
// fails midway anyway, and meanwhile the live store's writes, the program log and every other
// backup on that disk find it full. Safe to call from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

// Left free beyond the copy, for the live databases' journals and growth while it is made.
inline constexpr std::uint64_t kRoomReserveBytes = std::uint64_t{64} << 20;

struct RoomShortage {
    std::uint64_t needed = 0;  // the file's size and the reserve
    std::uint64_t free = 0;    // bytes free to this program where the copy goes
};

// The shortage when the file system of `folder` has less free than `bytes` and the reserve;
// none when there is room, or when either figure is unknown (only known figures decide).
std::optional<RoomShortage> MissingRoom(std::optional<std::uint64_t> bytes,
                                        const std::string& folder);

// A file's size; none when it cannot be read.
std::optional<std::uint64_t> FileBytes(const std::string& file);
// The database's data file size, found through the server's catalogue; none when it cannot be
// told.
std::optional<std::uint64_t> DatabaseBytes(db::CStoreDb& db, std::u16string_view database);

}  // namespace ledgerhub::backup
