#pragma once
// One lock per store database, held by whatever changes or copies it from this process: a backup
// for its whole run, a restore from its safety copy to its end. So a backup that meets a restore
// of the same store waits for it and never copies a half-restored database, and two backups of
// one store never write into its folder at once. A delete of a backup takes it too, without
// waiting. Safe to call from any thread.

#include <mutex>
#include <string_view>

namespace ledgerhub::backup {

// The lock of one of the two store databases (VRN_Data or VRN_Demo).
std::mutex& StoreLock(std::u16string_view database);

// Held by a mirror copy of the store's backups for its whole run, so copies of two backups that
// took one name in turn never cross on the mirror. Deletes and restores never take it.
std::mutex& MirrorLock(std::u16string_view database);

}  // namespace ledgerhub::backup
