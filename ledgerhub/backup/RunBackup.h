#pragma once
// One backup of a store database into its store folder, shared by the client backup job and
// the schedule: a check that the database fits the free space, the BACKUP statement (compressed
// as BackUpCompression says at that moment), a
// verification of the file it wrote, the description and the pruning of the automatic and
// scheduled families: all that the asker's reply waits for. The mirror copy follows the reply,
// on the mirror's worker (MirrorQueue.h). Runs on the calling worker thread with its own
// connection; waits while a restore of the same store runs.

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
// file name, no provider or connection, a backup in progress that cannot be recorded in the
// store folder (BackupRecovery.h), a statement that does not succeed, a backup that does not
// verify (its file is removed again), whose file is gone once verified, or whose description
// cannot be written (its file is removed again). NoSpace, with nothing written,
// when the database's data file is larger than the space free in the store folder (logged and
// recorded in the site's health; unknown sizes decide nothing). Pruning that fails leaves it
// Done.
BackupOutcome RunBackup(std::u16string_view store, const std::string& backupPath,
                        std::u16string_view name, std::u16string_view description,
                        const BackupSite& site);

// What a backup of that name and description leaves to prune in a store folder: the oldest of
// the automatic family beyond the newest ten, and of the scheduled family beyond
// ScheduledBackupsKept when that is set. Run with the store's lock held.
void PruneAfterBackup(const std::string& folder, std::u16string_view name,
                      std::u16string_view description, const CBackupRoot& root);

}  // namespace ledgerhub::backup
