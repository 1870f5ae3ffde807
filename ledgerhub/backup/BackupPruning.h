#pragma once
// Pruning of one family of backups in a store folder (the clients' automatic backups, the
// pairs kept before restores): the oldest go, each with its description, until the newest few
// are left. Run with the store's lock held. Safe to call from any thread.

#include <cstddef>
#include <set>
#include <string>

namespace ledgerhub::backup {

// Deletes the oldest ".bak" of the folder that match the wildcard (e.g. "自动备份-*.bak"), by
// creation time, each with its ".desc", until kept are left. Files of other names are never
// touched. The ".bak" names in spare go only once no other is left: a mirror spares what the
// primary root lists, whose copies there may be younger than pairs the primary has let go.
void PruneFamily(const std::string& folder, const std::string& pattern, std::size_t kept,
                 const std::set<std::u16string>& spare = {});

}  // namespace ledgerhub::backup
