#pragma once
// A dead server's backups brought back from its mirror into a new installation's backup root:
// every pair the mirror lists is copied into the same store folder with its date, checked as the
// mirror copy is checked and named the same way (the .desc last), never over a backup of that
// name already there. Runs in the operator's tool, never in the console; one thread.

#include <optional>
#include <string>
#include <vector>

#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

struct StoreCopyBack {
    std::u16string store;
    // Names without extension.
    std::vector<std::u16string> copied;
    // A backup of that name is in the backup root already: left as it is, the mirror's not copied.
    std::vector<std::u16string> present;
    // A .bak without its .desc on the mirror: no backup, not copied.
    std::vector<std::u16string> incomplete;
    // Why copying stopped; empty when every pair is in the backup root.
    std::u16string failure;
};

// Both stores, in turn. owner, when given, gets the copies and the folders made for them (the
// console's user, when the tool runs as root).
std::vector<StoreCopyBack> CopyBackFromMirror(const std::string& mirrorRoot,
                                              const std::string& backupRoot,
                                              const std::optional<platform::FileOwner>& owner);

// The listed backups of a store folder a recovery may restore, newest first by their dates: the
// store's own, without the copies restores kept of what they replaced. Names without extension.
std::vector<std::u16string> StoreBackupsNewestFirst(const std::string& storeFolder);

}  // namespace ledgerhub::backup
