#pragma once
// The catalogue requests, answered at once on the console's thread: the time of a store's
// newest backup, the list of its backups with their descriptions, the backup root, and the
// deletion of one backup. They create nothing. A store or name from outside that does not name
// one of the two stores or a plain file, and a root that is empty, unreadable or not absolute,
// name no backups. Console thread only.

#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/backup/BackupFileEntry.h"
#include "ledgerhub/backup/BackupSite.h"

namespace ledgerhub::backup {

// Results of DeleteBackup.
inline constexpr int kDeleted = 0;
inline constexpr int kDeleteNotFound = -1;
inline constexpr int kDeleteAccessDenied = -2;
inline constexpr int kDeleteFailed = -3;

class CBackupCatalogue {
public:
    explicit CBackupCatalogue(BackupSite site);

    // "YYYY-MM-DD HH:MM:SS" (the year not padded), local time, of the newest ".bak" of the
    // store folder; false when there is none.
    bool NewestBackupTime(std::u16string_view store, std::u16string& text) const;

    // One entry per ".desc" of the store folder, in name order (case folded, as NTFS lists
    // them): its file name, creation time, description, "YYYY-MM-DD HH:MM" and "YYYYMMDDHHMM" in
    // local time.
    std::vector<BackupFileEntry> ListDescriptions(std::u16string_view store) const;

    // The recorded root as it stands; empty when it cannot be read.
    std::u16string OnGetBackupFolder() const;

    // Deletes name.bak and then name.desc under the store's lock. A ".bak" that stays (it could
    // not be deleted) keeps its ".desc" too, so the list never hides a file that still takes
    // space. kDeleted when either file was deleted and none stays; kDeleteNotFound when neither
    // was there; kDeleteAccessDenied, with nothing deleted, while a backup or restore of the
    // store runs, or when a file cannot be deleted; otherwise kDeleteFailed. Once the primary
    // root holds neither file, the mirror's copies go the same way; one that stays is logged,
    // not reported: the answer is the primary root's.
    int DeleteBackup(std::u16string_view name, std::u16string_view store) const;

private:
    // The store's folder, or empty when the store or root names nothing.
    std::string StoreFolder(std::u16string_view store) const;

    BackupSite m_site;
};

}  // namespace ledgerhub::backup
