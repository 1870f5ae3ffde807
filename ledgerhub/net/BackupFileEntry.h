#pragma once
// One backup file found in a store folder, as the catalogue lists it to the clients.

#include <cstdint>
#include <string>

namespace ledgerhub::net {

struct BackupFileEntry {
    std::u16string name;         // file name with extension; at most 255 units are sent
    std::int64_t created = 0;    // creation time: 100 ns units since 1601 (UTC)
    std::u16string description;  // at most 255 units are sent
    std::u16string dateText;     // "YYYY-MM-DD HH:MM"; at most 49 units are sent
    std::u16string sortKey;      // "YYYYMMDDHHMM"; at most 19 units are sent
};

}  // namespace ledgerhub::net
