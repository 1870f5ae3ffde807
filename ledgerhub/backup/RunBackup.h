#pragma once
// One backup of a store database into its store folder, shared by the client backup job and
// the schedule: a check that the database fits the free space, the BACKUP statement, a
// verification of the file it wrote, the description, the copy to the mirror and the pruning of
// the automatic and scheduled families on both roots. Runs on the calling worker thread with its
// own connection; waits while a restore of the same store runs.

#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

inline constexpr std::u16string_view kAutomaticDescription = u"自动备份";
inline constexpr std::string_view kBackupExtension = ".bak";
inline constexpr std::string_view kBackupPattern = "*.bak";
inline constexpr std::string_view kAutomaticPattern = "自动备份-*.bak";
// Automatic backups kept in a store folder.
inline constexpr std::size_t kKeptAutomaticBackups = 10;

enum class BackupOutcome { Done, FileExists, Failed, NoSpace };

// backupPath: the store folder's path + '/' + name, without extension. Failed, with nothing
// written, for an empty argument, a store that is not one of the two, a name that is not a plain
// file name, no provider or connection, a statement that does not succeed, a backup that does
// not verify (its file is removed again), whose file is gone once verified, or whose
// description cannot be written (its file is removed again). NoSpace, with nothing written,
// when the database's data file is larger than the space free in the store folder (logged and
// recorded in the site's health; unknown sizes decide nothing). A mirror copy or pruning that
// fails leaves it Done.
BackupOutcome RunBackup(std::u16string_view store, const std::string& backupPath,
                        std::u16string_view name, std::u16string_view description,
                        const BackupSite& site);

}  // namespace ledgerhub::backup
