#include "ledgerhub/backup/Catalogue.h"

#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/MirrorQueue.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"

#include <mutex>

namespace ledgerhub::backup {

namespace {

// Deletes one file; kDeleted, kDeleteNotFound when it was not there, or why it stays.
int DeleteFile(const std::string& path) {
    switch (platform::TryRemoveFile(path)) {
        case platform::RemoveResult::Removed:
            return kDeleted;
        case platform::RemoveResult::NotFound:
            return kDeleteNotFound;
        case platform::RemoveResult::AccessDenied:
            return kDeleteAccessDenied;
        case platform::RemoveResult::Failed:
            break;
    }
    return kDeleteFailed;
}

// Deletes folder/name.bak, then folder/name.desc unless the .bak stays, as DeleteBackup answers.
int DeletePair(const std::string& folder, std::u16string_view name) {
    const std::string path = JoinPath(folder, ToPath(name));
    const int backup = DeleteFile(path + std::string(kBackupExtension));
    if (backup != kDeleted && backup != kDeleteNotFound) return backup;
    const int description = DeleteFile(path + std::string(kDescriptionExtension));
    if (description == kDeleteNotFound && backup == kDeleted) return kDeleted;
    return description;
}

}  // namespace

CBackupCatalogue::CBackupCatalogue(BackupSite site) : m_site(std::move(site)) {}

std::string CBackupCatalogue::StoreFolder(std::u16string_view store) const {
    if (!DatabaseOfStore(store)) return {};
    const std::string root = m_site.root.ReaderRoot();
    return root.empty() ? std::string() : StoreFolderPath(root, store);
}

bool CBackupCatalogue::NewestBackupTime(std::u16string_view store, std::u16string& text) const {
    platform::ExpectOffConsoleThread("CBackupCatalogue::NewestBackupTime");
    const std::string folder = StoreFolder(store);
    CBackupFolder backups;
    if (folder.empty() || !backups.ListFiles(folder, std::string(kBackupPattern))) return false;
    const platform::LocalDateTime local = LocalTimeOfFile(backups.Newest()->created);
    text = FormatFields("%d-%02d-%02d %02d:%02d:%02d", local.year, local.month, local.day,
                        local.hour, local.minute, local.second);
    return true;
}

std::vector<BackupFileEntry> CBackupCatalogue::ListDescriptions(std::u16string_view store) const {
    platform::ExpectOffConsoleThread("CBackupCatalogue::ListDescriptions");
    const std::string folder = StoreFolder(store);
    if (folder.empty()) return {};
    std::vector<BackupFileEntry> entries;
    // One open per description gives both its text and its time.
    for (const std::string& name : platform::ListFolder(folder, std::string(kDescriptionPattern))) {
        // A file that went between listing and reading keeps time 0, the oldest of all.
        StoredDescription stored = ReadStoredDescription(JoinPath(folder, name));
        BackupFileEntry& entry = entries.emplace_back();
        entry.name = FromPath(name);
        entry.created = stored.created;
        entry.description = std::move(stored.text);
        const platform::LocalDateTime local = LocalTimeOfFile(entry.created);
        entry.dateText = FormatFields("%04d-%02d-%02d %02d:%02d", local.year, local.month,
                                      local.day, local.hour, local.minute);
        entry.sortKey = FormatFields("%04d%02d%02d%02d%02d", local.year, local.month, local.day,
                                     local.hour, local.minute);
    }
    return entries;
}

std::u16string CBackupCatalogue::OnGetBackupFolder() const {
    std::u16string root;
    m_site.root.ReadBackupRoot(root);
    return root;
}

int CBackupCatalogue::DeleteBackup(std::u16string_view name, std::u16string_view store) const {
    platform::ExpectOffConsoleThread("CBackupCatalogue::DeleteBackup");
    const std::string folder = StoreFolder(store);
    if (folder.empty() || !IsPlainFileName(name)) return kDeleteNotFound;
    // A backup of the store holds its lock from its file's start to its description, a restore
    // while it reads one: a delete in between would leave a listing without its file, or a
    // client told "deleted" while the backup goes on. The console's thread never waits for a
    // job, so a busy store answers as a file in use does.
    std::unique_lock<std::mutex> busy(StoreLock(*DatabaseOfStore(store)), std::try_to_lock);
    if (!busy.owns_lock()) return kDeleteAccessDenied;
    const int result = DeletePair(folder, name);
    if (result != kDeleted && result != kDeleteNotFound) return result;
    // The mirror may hang; its worker alone touches it.
    QueueMirrorDelete(m_site, store, name);
    return result;
}

}  // namespace ledgerhub::backup
