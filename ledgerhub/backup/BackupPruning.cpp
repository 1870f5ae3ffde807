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

}  // namespace

void PruneFamily(const std::string& folder, const std::string& pattern, std::size_t kept) {
    CBackupFolder backups;
    backups.ListFiles(folder, pattern);
    while (backups.Entries().size() > kept) {
        const BackupFileEntry* oldest = backups.Oldest();
        const std::string name = ToPath(oldest->name);
        const std::string file = JoinPath(folder, name);
        // The file that takes the space goes first; while it stays, so does its listing.
        if (platform::RemoveFile(file) || !platform::PathExists(file))
            platform::RemoveFile(JoinPath(folder, DescriptionNameOf(name)));
        backups.Remove(oldest);
    }
}

}  // namespace ledgerhub::backup
