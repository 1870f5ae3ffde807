#include "ledgerhub/backup/RestoreJob.h"

#include <mutex>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/JobResult.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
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

bool BackUpTo(db::CStoreDb& db, const RestoreTarget& target, const std::string& safety) {
    platform::RemoveStalePartialFiles(target.storeFolder);
    db.RunIsolateDatabase(target.database);
    if (db.RunRestoreAndBackup(BackupStatement(target.database, FromPath(safety))) ==
            kBackupSucceeded &&
        VerifyBackup(db, safety))
        return true;
    platform::RemoveFile(safety);
    return false;
}

// A verified copy of the database to fall back on. An online database is copied afresh: a copy
// left by an earlier restore that could not be rolled back holds nothing it lacks. One that
// cannot be copied (left restoring, or its file gone) falls back on such a copy when it
// verifies: it is the best there is then.
bool TakeSafetyCopy(db::CStoreDb& db, const RestoreTarget& target, const DatabaseFacts& facts,
                    const std::string& safety) {
    const bool copyable = facts.entry == CatalogueEntry::Online && facts.MayHoldData();
    if (platform::PathExists(safety)) {
        if (!copyable) return VerifyBackup(db, safety);
        if (!platform::RemoveFile(safety)) return false;
    }
    return copyable && BackUpTo(db, target, safety);
}

void Log(const BackupSite& site, std::u16string_view text) {
    platform::CProgramLog(site.programFolder).WriteLog(text, kLogLevel, true);
}

int Restore(db::CStoreDb& db, const RestoreJobRequest& request, const RestoreTarget& target) {
    const std::lock_guard<std::mutex> store(StoreLock(target.database));
    const DatabaseFacts facts = ReadDatabaseFacts(db, target.database);
    // Nothing is touched for a database that is not there, or whose entry cannot be read.
    if (facts.entry != CatalogueEntry::Online && facts.entry != CatalogueEntry::Restoring) return 0;
    const std::string safety = SafetyCopyPath(target.storeFolder);
    const bool haveSafetyCopy = TakeSafetyCopy(db, target, facts, safety);
    // A database whose file is there is never dropped without a copy to fall back on; one that
    // is busy cannot be copied and stays as it is.
    if (!haveSafetyCopy && facts.MayHoldData()) return 0;

    const std::u16string logFile = LogFileTarget(facts.dataFile, target.database);
    if (ReplaceDatabase(db, target.database, target.backup, facts.dataFile, logFile)) {
        // The database is whole: a copy that did not verify goes too.
        platform::RemoveFile(safety);
        return 1;
    }
    if (!haveSafetyCopy) return 0;
    const std::u16string what = u"恢复" + request.store + u"的备份" + request.name + u"失败";
    if (ReplaceDatabase(db, target.database, safety, facts.dataFile, logFile)) {
        platform::RemoveFile(safety);
        Log(request.site, what + u"，已用恢复前备份还原数据库" + target.database);
    } else {
        Log(request.site, what + u"，用恢复前备份还原数据库" + target.database +
                              u"也失败，恢复前备份保留在" + FromPath(safety));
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
    target.backup =
        JoinPath(target.storeFolder, ToPath(request.name) + std::string(kBackupExtension));
    if (!platform::IsRegularFile(target.backup)) return 0;

    db::CStoreDb db;
    if (!db.Load(request.site.providerLibrary) ||
        !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return 0;
    // Nothing is touched for a backup that would not restore.
    const int result = VerifyBackup(db, target.backup) ? Restore(db, request, target) : 0;
    db.CloseDBConnection();
    return result;
}

void RunRestoreJob(std::unique_ptr<RestoreJobRequest> request) {
    RunAndPost(std::move(request), platform::WM_RESTORE_DONE, 0, RunRestore);
}

}  // namespace ledgerhub::backup
