#include "ledgerhub/backup/RunBackup.h"

#include <mutex>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupPruning.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"

namespace ledgerhub::backup {

namespace {

std::string WithExtension(std::string path, std::string_view extension) {
    return path.append(extension);
}

BackupOutcome BackUp(db::CStoreDb& db, std::u16string_view database, const std::string& backupPath,
                     std::u16string_view description) {
    const std::string folder = platform::FolderOf(backupPath);
    const std::string file = WithExtension(backupPath, kBackupExtension);
    const std::lock_guard<std::mutex> store(StoreLock(database));
    // What a killed backup left behind takes a database's worth of disk.
    platform::RemoveStalePartialFiles(folder);
    // An existing backup is never appended to or replaced.
    if (platform::PathExists(file)) return BackupOutcome::FileExists;
    db.RunIsolateDatabase(database);
    if (db.RunRestoreAndBackup(BackupStatement(database, FromPath(file))) != kBackupSucceeded)
        return BackupOutcome::Failed;
    // A backup is reported good only once it has been read back whole.
    if (db.RunRestoreAndBackup(VerifyStatement(FromPath(file))) <= 0) {
        platform::RemoveFile(file);
        return BackupOutcome::Failed;
    }
    // The description comes last: a backup is listed only once its file is in place, and never
    // for a file that went meanwhile (deletes of this program take the store's lock; others
    // do not). A client is told of success only for a backup that is listed.
    if (!platform::IsPlainFile(file)) return BackupOutcome::Failed;
    // Without its description the backup would be unlisted: no client could see, restore or
    // delete it, yet it would take a database's worth of space.
    if (!WriteDescription(backupPath, description)) {
        platform::RemoveFile(file);
        return BackupOutcome::Failed;
    }
    if (description == kAutomaticDescription) PruneAutomaticBackups(folder);
    return BackupOutcome::Done;
}

}  // namespace

BackupOutcome RunBackup(std::u16string_view store, const std::string& backupPath,
                        std::u16string_view name, std::u16string_view description,
                        std::u16string_view providerLibrary) {
    if (store.empty() || backupPath.empty() || name.empty()) return BackupOutcome::Failed;
    const auto database = DatabaseOfStore(store);
    if (!database || !IsPlainFileName(name)) return BackupOutcome::Failed;
    db::CStoreDb db;
    if (!db.Load(providerLibrary) || !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return BackupOutcome::Failed;
    const BackupOutcome outcome = BackUp(db, *database, backupPath, description);
    db.CloseDBConnection();
    return outcome;
}

void PruneAutomaticBackups(const std::string& folder) {
    PruneFamily(folder, std::string(kAutomaticPattern), kKeptAutomaticBackups);
}

}  // namespace ledgerhub::backup
