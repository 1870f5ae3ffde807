#pragma once
// One backup of a store database into its store folder, shared by the client backup job and
// the schedule: the BACKUP statement, a verification of the file it wrote, the description and,
// for automatic backups, the pruning to the ten newest. Runs on the calling worker thread with
// its own connection; waits while a restore of the same store runs.

#include <string>
#include <string_view>

namespace ledgerhub::backup {

inline constexpr std::u16string_view kAutomaticDescription = u"自动备份";
inline constexpr std::string_view kBackupExtension = ".bak";
inline constexpr std::string_view kBackupPattern = "*.bak";
inline constexpr std::string_view kAutomaticPattern = "自动备份-*.bak";
// Automatic backups kept in a store folder.
inline constexpr std::size_t kKeptAutomaticBackups = 10;

enum class BackupOutcome { Done, FileExists, Failed };

// backupPath: the store folder's path + '/' + name, without extension. Failed, with nothing
// written, for an empty argument, a store that is not one of the two, a name that is not a plain
// file name, no provider or connection, a statement that does not succeed, a backup that does
// not verify (its file is removed again) or whose file is gone once verified. A description or
// pruning that fails leaves it Done.
BackupOutcome RunBackup(std::u16string_view store, const std::string& backupPath,
                        std::u16string_view name, std::u16string_view description,
                        std::u16string_view providerLibrary);

// Deletes the oldest "自动备份-*.bak" of the folder, each with its description, until ten are
// left. Manual and scheduled backups are never touched.
void PruneAutomaticBackups(const std::string& folder);

}  // namespace ledgerhub::backup
