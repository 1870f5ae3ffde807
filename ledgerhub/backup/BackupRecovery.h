#pragma once
// A backup is recorded in its store folder while it runs: a marker names it from before BACKUP
// writes its file until its description is written or the file is removed again. A backup cut
// off in between (a kill, a power loss) leaves a .bak without its description: unlisted, so no
// client can see, restore or delete it, yet it holds its name, counts as the folder's newest
// file and takes a database's worth of space. The marker tells that file from a .bak a person
// put there, which is never touched. The functions are safe from any thread; the caller holds
// the store's lock, except for RecoverInterruptedBackups, which takes it.

#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

// It has not the backups' extensions: no client lists, deletes or restores it.
inline constexpr std::u16string_view kBackupMarkerName = u"备份进行中.mark";

// Replaced whole and synced with its folder before the backup's file can exist; false when it
// cannot be, and then no backup may start.
bool WriteBackupMarker(const std::string& storeFolder, std::u16string_view name);
void RemoveBackupMarker(const std::string& storeFolder);

// Finishes what a backup of the folder that was cut off left: the plain .bak its marker names
// goes when no plain description is beside it, then the marker. Each finding is a line in the
// program log of the program folder.
void FinishInterruptedBackup(const std::string& storeFolder, const std::string& programFolder);

// The same for both store folders, each under its store's lock. Run at start, before any backup
// job; every backup does the same for its store first.
void RecoverInterruptedBackups(const BackupSite& site);

}  // namespace ledgerhub::backup
