#include "ledgerhub/backup/RestoreRecovery.h"

#include <mutex>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;

// What happened to the copy, for the program log. The copy goes only with a database known
// whole, and replaces only one that is gone or left half-restored.
std::u16string Recover(db::CStoreDb& db, std::u16string_view database, const std::string& safety) {
    if (!db.Initialize3(db::kLocalServer, db::kMasterDatabase)) return u"无法连接数据库，已保留";
    const DatabaseFacts facts = ReadDatabaseFacts(db, database);
    const std::u16string name(database);
    if (facts.entry == CatalogueEntry::Unknown) return u"无法读取数据库" + name + u"的状态，已保留";
    if (facts.entry == CatalogueEntry::Online && facts.MayHoldData()) {
        // The restore got past its end, or never reached the drop. One that does not open now
        // may only be busy: its data is kept, and so is the copy, for the next start to judge.
        if (!DatabaseOpens(db, database)) {
            return u"数据库" + name +
                   u"的数据文件还在但现在打不开（可能正被其他程序使用），"
                   u"数据库和恢复前备份都已保留";
        }
        platform::RemoveFile(safety);
        return u"数据库" + name + u"完好，已删除";
    }
    if (!VerifyBackup(db, safety)) return u"文件已损坏，已保留";
    // A database left restoring still names its files; a dropped one goes to the server's place.
    const std::u16string logFile =
        facts.dataFile.empty() ? u"" : LogFileTarget(facts.dataFile, database);
    if (!ReplaceDatabase(db, database, safety, facts.dataFile, logFile))
        return u"还原数据库" + name + u"失败，已保留";
    platform::RemoveFile(safety);
    return u"已还原数据库" + name + u"并删除";
}

}  // namespace

void RecoverInterruptedRestores(const BackupSite& site) {
    const std::string root = site.root.ReaderRoot();
    if (root.empty()) return;
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        const std::string folder = StoreFolderPath(root, store);
        const std::u16string_view database = *DatabaseOfStore(store);
        const std::lock_guard<std::mutex> lock(StoreLock(database));
        // A backup or restore cut off by a crash leaves its unfinished file, which may be as
        // large as the database: it goes now rather than at the store's next backup. So does
        // a description cut off while it replaced its file; no job runs yet to write one.
        platform::RemoveStalePartialFiles(folder);
        platform::RemoveReplacementLeftoversIn(folder);
        const std::string safety = SafetyCopyPath(folder);
        if (!platform::IsRegularFile(safety)) continue;
        db::CStoreDb db;
        const std::u16string outcome = db.Load(site.providerLibrary)
                                           ? Recover(db, database, safety)
                                           : u"无法加载数据库接口，已保留";
        db.CloseDBConnection();
        platform::CProgramLog(site.programFolder)
            .WriteLog(
                u"启动时发现未完成的恢复留下的恢复前备份" + FromPath(safety) + u"：" + outcome,
                kLogLevel, true);
    }
}

}  // namespace ledgerhub::backup
