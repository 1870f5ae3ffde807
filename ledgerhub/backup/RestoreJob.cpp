#include "ledgerhub/backup/RestoreJob.h"

#include <mutex>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/JobResult.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;

struct RestoreTarget {
    std::u16string database;
    std::string storeFolder;
    std::string backup;  // the .bak to restore from
    std::u16string dataFile;
    std::u16string logFile;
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

// A copy of the database to fall back on. A copy left by an earlier restore that could not be
// rolled back is kept while the database is not online: it is the best there is then. When
// the database is online such a copy holds nothing the database lacks, and a fresh one is
// taken. A database that looks offline is still copied when it can be, in case the look was
// wrong.
bool TakeSafetyCopy(db::CStoreDb& db, const RestoreTarget& target, bool online,
                    const std::string& safety) {
    if (platform::PathExists(safety)) {
        if (!online && VerifyBackup(db, safety)) return true;
        if (!platform::RemoveFile(safety)) return false;
    }
    return BackUpTo(db, target, safety);
}

void Log(const BackupSite& site, std::u16string_view text) {
    platform::CProgramLog(site.programFolder).WriteLog(text, kLogLevel, true);
}

int Restore(db::CStoreDb& db, const RestoreJobRequest& request, const RestoreTarget& target) {
    const std::lock_guard<std::mutex> store(StoreLock(target.database));
    const bool online = DatabaseOnline(db, target.database);
    if (!db.Initialize3(db::kLocalServer, db::kMasterDatabase)) return 0;
    const std::string safety = SafetyCopyPath(target.storeFolder);
    const bool haveSafetyCopy = TakeSafetyCopy(db, target, online, safety);
    // A live database is never dropped without a copy to fall back on.
    if (online && !haveSafetyCopy) return 0;

    if (ReplaceDatabase(db, target.database, target.backup, target.dataFile, target.logFile)) {
        if (haveSafetyCopy) platform::RemoveFile(safety);
        return 1;
    }
    if (!haveSafetyCopy) return 0;
    const std::u16string what = u"恢复" + request.store + u"的备份" + request.name + u"失败";
    if (ReplaceDatabase(db, target.database, safety, target.dataFile, target.logFile)) {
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
    RestoreTarget target{
        std::u16string(*database), StoreFolderPath(root, request.store), {}, {}, {}};
    target.backup =
        JoinPath(target.storeFolder, ToPath(request.name) + std::string(kBackupExtension));
    if (!platform::IsRegularFile(target.backup)) return 0;

    db::CStoreDb db;
    if (!db.Load(request.site.providerLibrary) ||
        !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return 0;
    target.dataFile = DataFileOf(db, target.database);
    int result = 0;
    // Nothing is touched for a database that is not there or a backup that would not restore.
    if (!target.dataFile.empty() && VerifyBackup(db, target.backup)) {
        target.logFile = LogFileTarget(target.dataFile, target.database);
        result = Restore(db, request, target);
    }
    db.CloseDBConnection();
    return result;
}

void RunRestoreJob(std::unique_ptr<RestoreJobRequest> request) {
    RunAndPost(std::move(request), platform::WM_RESTORE_DONE, 0, RunRestore);
}

}  // namespace ledgerhub::backup
