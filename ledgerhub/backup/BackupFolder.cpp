/*
 * Holds one folder listing in memory, which is filled from disk, narrowed to complete backups and
 * then searched by creation time. The searches return pointers into that list, or null when
 * nothing qualifies. Such a pointer holds only until the list is next filled, narrowed or
 * shortened, so search again after each removal.
 */
#include "ledgerhub/backup/BackupFolder.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

// Replaces the earlier listing; false means nothing matched.
bool CBackupFolder::ListFiles(const std::string& folder, const std::string& pattern) {
    m_entries.clear();
    for (const std::string& name : platform::ListFolder(folder, pattern)) {
        BackupFileEntry entry;
        entry.name = FromPath(name);
        // A file that went between listing and looking keeps time 0, the oldest of all.
        entry.created = platform::FileCreationTime(JoinPath(folder, name)).value_or(0);
        m_entries.push_back(std::move(entry));
    }
    return !m_entries.empty();
}

// Pass the folder that was listed, since entries hold bare names.
void CBackupFolder::KeepListedBackups(const std::string& folder) {
    std::erase_if(m_entries, [&](const BackupFileEntry& entry) {
        const std::string name = ToPath(entry.name);
        if (!name.ends_with(kBackupExtension)) return true;
        const std::string base = name.substr(0, name.size() - kBackupExtension.size());
        return !platform::IsPlainFile(JoinPath(folder, name)) ||
               !platform::IsPlainFile(JoinPath(folder, base + std::string(kDescriptionExtension)));
    });
}

// On equal times the later entry wins: 5, 7, 7 gives the third.
const BackupFileEntry* CBackupFolder::Newest() const {
    const BackupFileEntry* best = nullptr;
    for (const BackupFileEntry& entry : m_entries) {
        if (best == nullptr || entry.created >= best->created) best = &entry;
    }
    return best;
}

// Null also when every entry has the prefix.
const BackupFileEntry* CBackupFolder::NewestStoreBackup() const {
    const BackupFileEntry* best = nullptr;
    for (const BackupFileEntry& entry : m_entries) {
        if (entry.name.starts_with(kPreRestorePrefix)) continue;
        if (best == nullptr || entry.created >= best->created) best = &entry;
    }
    return best;
}

// Ties again go to the later entry: 0, 0, 5 gives the second.
const BackupFileEntry* CBackupFolder::Oldest() const {
    const BackupFileEntry* best = nullptr;
    for (const BackupFileEntry& entry : m_entries) {
        if (best == nullptr || entry.created <= best->created) best = &entry;
    }
    return best;
}

// The index comes from pointer subtraction, so entry must be non-null and point into m_entries.
// The file on disk stays.
void CBackupFolder::Remove(const BackupFileEntry* entry) {
    m_entries.erase(m_entries.begin() + (entry - m_entries.data()));
}

}  // namespace ledgerhub::backup
