#pragma once
// How large a store database is: its data file as the server catalogue names it. A backup must
// find room for that much, and the status shows it beside the newest backup, whose file is
// smaller once compressed. Runs over the calling thread's CStoreDb connection to master; never
// on the console's thread, since the provider may wait on a busy database.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

// None when the catalogue names no file or the file cannot be looked at.
std::optional<std::uint64_t> DatabaseBytes(db::CStoreDb& db, std::u16string_view database);

}  // namespace ledgerhub::backup
