#pragma once
// One backup file found in a store folder: what a folder listing gives, and what the catalogue
// lists to the clients. Owned by the list that holds it.

#include <cstdint>
#include <string>

namespace ledgerhub::backup {

struct BackupFileEntry {
    std::u16string name;         // file name with extension; at most 255 units are sent
    std::int64_t created = 0;    // creation time: 100 ns units since 1601 (UTC)
    std::u16string description;  // at most 255 units are sent
    std::u16string dateText;     // "YYYY-MM-DD HH:MM"; at most 49 units are sent
    std::u16string sortKey;      // "YYYYMMDDHHMM"; at most 19 units are sent
};

}  // namespace ledgerhub::backup
