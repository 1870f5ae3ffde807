#pragma once
// The files of one folder that match a wildcard, each with its creation time, and the newest
// and oldest of them. Each job and each request handler uses its own instance for one call.

#include <string>
#include <vector>

#include "ledgerhub/backup/BackupFileEntry.h"

namespace ledgerhub::backup {

class CBackupFolder {
public:
    // Replaces the list with one entry (name, created) per match of the shell wildcard in the
    // folder, in name order as platform::ListFolder gives it. False when nothing matches.
    bool ListFiles(const std::string& folder, const std::string& pattern);

    const std::vector<BackupFileEntry>& Entries() const { return m_entries; }
    std::vector<BackupFileEntry>& Entries() { return m_entries; }

    // Keeps the backups a client can see and restore: each ".bak" entry that is a plain file with
    // its plain ".desc" beside it in the folder.
    void KeepListedBackups(const std::string& folder);

    // By creation time; among equal times the last one in list order. Null when empty.
    const BackupFileEntry* Newest() const;
    // The store's newest backup, what its age and its drill go by: the newest entry the store
    // made itself (a client's or a scheduled backup), never the copy a restore kept of the
    // database it replaced, which may be the very database that needed the restore. Null when
    // there is none.
    const BackupFileEntry* NewestStoreBackup() const;
    const BackupFileEntry* Oldest() const;
    void Remove(const BackupFileEntry* entry);

private:
    std::vector<BackupFileEntry> m_entries;
};

}  // namespace ledgerhub::backup
