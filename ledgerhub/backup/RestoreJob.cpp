#include "ledgerhub/backup/RestoreJob.h"

#include <future>
#include <mutex>
#include <optional>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupPruning.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/JobResult.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/platform/FileSystem.h"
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

// The pre-restore backup to fall back on. An online database is copied afresh. One that cannot
// be copied (left restoring, or its file gone) falls back on the copy of an earlier restore that
// could not be rolled back, which its marker still names, when it verifies: it is the best there
// is then.

std::optional<std::u16string> FallbackCopy(db::CStoreDb& db, const RestoreJobRequest& request,
                                           const RestoreTarget& target,
                                           const DatabaseFacts& facts) {
    if (IsFreshCopy(facts)) {
        return TakePreRestoreBackup(db, target.database, target.storeFolder,
                                    request.clock->LocalNow());
    }
    const auto earlier = ReadRestoreMarker(target.storeFolder);
    if (earlier && VerifyBackup(db, BackupFileOf(target.storeFolder, *earlier))) return earlier;
    return std::nullopt;
}

void Log(const BackupSite& site, std::u16string_view text) {
    platform::CProgramLog(site.programFolder).WriteLog(text, kLogLevel, true);
}

// The database is whole again: no start needs the marker, and the pre-restore backups, now
// ordinary ones, are pruned to the newest.
void EndRestore(const RestoreTarget& target) {
    platform::RemoveFile(RestoreMarkerPath(target.storeFolder));
    PruneFamily(target.storeFolder, std::string(kPreRestorePattern), kKeptPreRestoreBackups);
}

// Verifies the backup on a connection and a thread of its own, while the restore takes the copy
// of the live database: two files read on two cores instead of one after the other.
std::future<bool> VerifyMeanwhile(const BackupSite& site, const std::string& backup) {
    return std::async(std::launch::async, [library = site.providerLibrary, backup] {
        db::CStoreDb db;
        if (!db.Load(library) || !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
            return false;
        const bool verified = VerifyBackup(db, backup);
        db.CloseDBConnection();
        return verified;
    });
}

int Restore(db::CStoreDb& db, const RestoreJobRequest& request, const RestoreTarget& target,
            std::future<bool>& verified) {
    const std::lock_guard<std::mutex> store(StoreLock(target.database));
    const DatabaseFacts facts = ReadDatabaseFacts(db, target.database);
    // Nothing is touched for a database that is not there, or whose entry cannot be read.
    if (facts.entry != CatalogueEntry::Online && facts.entry != CatalogueEntry::Restoring) return 0;
    const auto copy = FallbackCopy(db, request, target, facts);
    // Nothing is touched for a backup that would not restore: a copy taken meanwhile goes again.
    if (!verified.get()) {
        if (copy && IsFreshCopy(facts)) {
            const std::string base = JoinPath(target.storeFolder, ToPath(*copy));
            platform::RemoveFile(base + std::string(kBackupExtension));
            platform::RemoveFile(base + std::string(kDescriptionExtension));
        }
        return 0;
    }
    // A database whose file is there is never dropped without a copy to fall back on; one that
    // is busy cannot be copied and stays as it is.
    if (!copy && facts.MayHoldData()) return 0;
    // From the drop on, a restore cut off by a crash is finished at the next start from the copy
    // the marker names; without the marker it could not be found.
    if (copy && !WriteRestoreMarker(target.storeFolder, *copy)) return 0;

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
    std::future<bool> verified = VerifyMeanwhile(request.site, target.backup);
    const int result = Restore(db, request, target, verified);
    db.CloseDBConnection();
    return result;
}

void RunRestoreJob(std::unique_ptr<RestoreJobRequest> request) {
    RunAndPost(std::move(request), platform::WM_RESTORE_DONE, 0, RunRestore);
}

}  // namespace ledgerhub::backup
