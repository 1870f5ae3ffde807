#include "ledgerhub/backup/BackupPruning.h"

#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

namespace {

// name.bak -> name.desc
std::string DescriptionNameOf(const std::string& backupName) {
    return backupName.substr(0, backupName.size() - kBackupExtension.size()) +
           std::string(kDescriptionExtension);
}

// The oldest entry not spared; the oldest of all when every one is.
const BackupFileEntry* OldestToGo(const CBackupFolder& backups,
                                  const std::set<std::u16string>& spare) {
    const BackupFileEntry* oldest = nullptr;
    for (const BackupFileEntry& entry : backups.Entries()) {
        if (!spare.contains(entry.name) && (oldest == nullptr || entry.created <= oldest->created))
            oldest = &entry;
    }
    return oldest != nullptr ? oldest : backups.Oldest();
}

}  // namespace

void PruneFamily(const std::string& folder, const std::string& pattern, std::size_t kept,
                 const std::set<std::u16string>& spare) {
    CBackupFolder backups;
    backups.ListFiles(folder, pattern);
    while (backups.Entries().size() > kept) {
        const BackupFileEntry* oldest = OldestToGo(backups, spare);
        const std::string name = ToPath(oldest->name);
        const std::string file = JoinPath(folder, name);
        // The file that takes the space goes first; while it stays, so does its listing.
        if (platform::RemoveFile(file) || !platform::PathExists(file))
            platform::RemoveFile(JoinPath(folder, DescriptionNameOf(name)));
        backups.Remove(oldest);
    }
}

}  // namespace ledgerhub::backup
