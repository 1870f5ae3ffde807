#include "ledgerhub/backup/RestoreJob.h"

#include <cstdint>
#include <mutex>
#include <optional>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupPruning.h"
#include "ledgerhub/backup/DiskRoom.h"
#include "ledgerhub/backup/JobResult.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;

struct RestoreTarget {
    std::u16string database;
    std::string storeFolder;
    std::string backup;  // the .bak to restore from
};

// An online database whose file may hold data is copied afresh before a restore.
bool IsFreshCopy(const DatabaseFacts& facts) {
    return facts.entry == CatalogueEntry::Online && facts.MayHoldData();
}

void Log(const BackupSite& site, std::u16string_view text) {
    platform::CProgramLog(site.programFolder).WriteLog(text, kLogLevel, true);
}

std::u16string Bytes(std::uint64_t bytes) { return FromPath(std::to_string(bytes)); }

// The copy goes into the store folder before anything is touched; one that could not fit would
// fill the disk that the backups share and fail anyway.
bool RoomForCopy(const RestoreJobRequest& request, const RestoreTarget& target,
                 const DatabaseFacts& facts) {
    const auto shortage = MissingRoom(FileBytes(ToPath(facts.dataFile)), target.storeFolder);
    if (!shortage) return true;
    Log(request.site, u"恢复" + request.store + u"的备份" + request.name +
                          u"失败，备份目录空间不足，无法保存恢复前备份：需要" +
                          Bytes(shortage->needed) + u"字节，" + FromPath(target.storeFolder) +
                          u"可用" + Bytes(shortage->free) + u"字节");
    return false;
}

// The pre-restore backup to fall back on. An online database is copied afresh. One that cannot
// be copied (left restoring, or its file gone) falls back on the copy of an earlier restore that
// could not be rolled back, which its marker still names, when it verifies: it is the best there
// is then.
std::optional<std::u16string> FallbackCopy(db::CStoreDb& db, const RestoreJobRequest& request,
                                           const RestoreTarget& target,
                                           const DatabaseFacts& facts) {
    if (IsFreshCopy(facts)) {
        // What a killed backup left behind takes a database's worth of disk.
        platform::RemoveStalePartialFiles(target.storeFolder);
        if (!RoomForCopy(request, target, facts)) return std::nullopt;
        return TakePreRestoreBackup(db, target.database, target.storeFolder,
                                    request.clock->LocalNow());
    }
    const auto earlier = ReadRestoreMarker(target.storeFolder);
    if (earlier && VerifyBackup(db, BackupFileOf(target.storeFolder, *earlier))) return earlier;
    return std::nullopt;
}

// The database is whole again: no start needs the marker, and the pre-restore backups, now
// ordinary ones, are pruned to the newest.
void EndRestore(const RestoreTarget& target) {
    platform::RemoveFile(RestoreMarkerPath(target.storeFolder));
    PruneFamily(target.storeFolder, std::string(kPreRestorePattern), kKeptPreRestoreBackups);
}

int Restore(db::CStoreDb& db, const RestoreJobRequest& request, const RestoreTarget& target) {
    const std::lock_guard<std::mutex> store(StoreLock(target.database));
    const DatabaseFacts facts = ReadDatabaseFacts(db, target.database);
    // Nothing is touched for a database that is not there, or whose entry cannot be read.
    if (facts.entry != CatalogueEntry::Online && facts.entry != CatalogueEntry::Restoring) return 0;
    // Nor for a backup that would not restore. It is read through before the copy: from the
    // copy on, the database takes no writes until it is replaced, so nothing may wait there.
    if (!VerifyBackup(db, target.backup)) return 0;
    // The copy leaves the database restoring and the marker naming it; an earlier copy is
    // named by its marker already. From the drop on, a restore cut off by a crash is finished
    // at the next start from the copy the marker names.
    const auto copy = FallbackCopy(db, request, target, facts);
    // A database whose file is there is never dropped without a copy to fall back on; one that
    // is busy cannot be copied and stays as it is.
    if (!copy && facts.MayHoldData()) return 0;

    const std::u16string logFile = LogFileTarget(facts.dataFile, target.database);
    if (ReplaceDatabase(db, target.database, target.backup, facts.dataFile, logFile)) {
        EndRestore(target);
        return 1;
    }
    if (!copy) return 0;
    const std::u16string what = u"恢复" + request.store + u"的备份" + request.name + u"失败";
    const std::string copyFile = BackupFileOf(target.storeFolder, *copy);
    if (ReplaceDatabase(db, target.database, copyFile, facts.dataFile, logFile)) {
        EndRestore(target);
        Log(request.site, what + u"，已用" + *copy + u"还原数据库" + target.database);
    } else {
        Log(request.site,
            what + u"，用" + FromPath(copyFile) + u"还原数据库" + target.database + u"也失败");
    }
    return 0;
}

}  // namespace

int RunRestore(const RestoreJobRequest& request) {
    platform::ExpectOffConsoleThread("RunRestore");
    const auto database = DatabaseOfStore(request.store);
    if (!database || !IsPlainFileName(request.name)) return 0;
    const std::string root = request.site.root.ReaderRoot();
    if (root.empty()) return 0;
    RestoreTarget target{std::u16string(*database), StoreFolderPath(root, request.store), {}};
    target.backup = BackupFileOf(target.storeFolder, request.name);
    if (!platform::IsRegularFile(target.backup)) return 0;

    db::CStoreDb db;
    if (!db.Load(request.site.providerLibrary) ||
        !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return 0;
    const int result = Restore(db, request, target);
    db.CloseDBConnection();
    return result;
}

void RunRestoreJob(std::unique_ptr<RestoreJobRequest> request) {
    RunAndPost(std::move(request), platform::WM_RESTORE_DONE, 0, RunRestore);
}

}  // namespace ledgerhub::backup
