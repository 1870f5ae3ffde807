#include "ledgerhub/backup/RunBackup.h"

#include <mutex>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupPruning.h"
#include "ledgerhub/backup/BackupRecovery.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/DiskRoom.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;

std::string WithExtension(std::string path, std::string_view extension) {
    return path.append(extension);
}

// A backup that cannot fit would fill the disk that every other backup and the program log
// share, and fail anyway. Only known figures decide.
bool Fits(db::CStoreDb& db, std::u16string_view store, std::u16string_view database,
          const std::string& folder, const BackupSite& site) {
    const auto needed = DatabaseBytes(db, database);
    const auto free = site.root.FreeBytes(folder);
    if (!needed || !free || *needed <= *free) return true;
    const std::u16string message = u"备份失败，备份目录空间不足：" + std::u16string(store) +
                                   u"的数据库需要" + FromPath(std::to_string(*needed)) + u"字节，" +
                                   FromPath(folder) + u"可用" + FromPath(std::to_string(*free)) +
                                   u"字节";
    platform::CProgramLog(site.programFolder).WriteLog(message, kLogLevel, true);
    site.health->RecordFailure(store, FailureRecord{platform::UnixNow(), "space", message});
    return false;
}

// The file written, verified and described; on failure its file is removed again.
BackupOutcome WriteBackup(db::CStoreDb& db, std::u16string_view database, const std::string& file,
                          const std::string& backupPath, std::u16string_view description,
                          BackupCompression compression) {
    db.RunIsolateDatabase(database);
    if (db.RunRestoreAndBackup(BackupStatement(database, FromPath(file), compression)) !=
        kBackupSucceeded)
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
    return BackupOutcome::Done;
}

BackupOutcome BackUp(db::CStoreDb& db, std::u16string_view store, std::u16string_view database,
                     const std::string& backupPath, std::u16string_view name,
                     std::u16string_view description, const BackupSite& site) {
    const std::string folder = platform::FolderOf(backupPath);
    const std::string file = WithExtension(backupPath, kBackupExtension);
    const std::lock_guard<std::mutex> lock(StoreLock(database));
    // What a killed backup left behind takes a database's worth of disk.
    platform::RemoveStalePartialFiles(folder);
    FinishInterruptedBackup(folder, site.programFolder);
    // An existing backup is never appended to or replaced.
    if (platform::PathExists(file)) return BackupOutcome::FileExists;
    if (!Fits(db, store, database, folder, site)) return BackupOutcome::NoSpace;
    // Until its pair is listed or its file gone again, a kill leaves the file to the next start.
    if (!WriteBackupMarker(folder, name)) return BackupOutcome::Failed;
    const BackupOutcome outcome =
        WriteBackup(db, database, file, backupPath, description, site.root.Compression());
    RemoveBackupMarker(folder);
    if (outcome == BackupOutcome::Done) PruneAfterBackup(folder, name, description, site.root);
    return outcome;
}

}  // namespace

void PruneAfterBackup(const std::string& folder, std::u16string_view name,
                      std::u16string_view description, const CBackupRoot& root) {
    if (description != kAutomaticDescription) return;
    PruneFamily(folder, std::string(kAutomaticPattern), kKeptAutomaticBackups);
    const std::size_t scheduledKept = root.ScheduledBackupsKept();
    if (name.starts_with(kScheduledPrefix) && scheduledKept > 0)
        PruneFamily(folder, std::string(kScheduledPattern), scheduledKept);
}

BackupOutcome RunBackup(std::u16string_view store, const std::string& backupPath,
                        std::u16string_view name, std::u16string_view description,
                        const BackupSite& site) {
    platform::ExpectOffConsoleThread("RunBackup");
    if (store.empty() || backupPath.empty() || name.empty()) return BackupOutcome::Failed;
    const auto database = DatabaseOfStore(store);
    if (!database || !IsPlainFileName(name)) return BackupOutcome::Failed;
    db::CStoreDb db;
    if (!db.Load(site.providerLibrary) || !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return BackupOutcome::Failed;
    const BackupOutcome outcome = BackUp(db, store, *database, backupPath, name, description, site);
    db.CloseDBConnection();
    return outcome;
}

}  // namespace ledgerhub::backup
