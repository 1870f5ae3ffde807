#include "ledgerhub/backup/RestoreRecovery.h"

#include <mutex>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;

struct Finding {
    std::u16string text;    // for the program log
    bool finished = false;  // the database is whole: the restore needs nothing more
};

// What the copy did. It replaces only a database that is gone or left half-restored; a restore
// is finished only with a database known whole.
Finding Recover(db::CStoreDb& db, std::u16string_view database, const std::string& copy) {
    if (!db.Initialize3(db::kLocalServer, db::kMasterDatabase)) return {u"无法连接数据库，已保留"};
    const DatabaseFacts facts = ReadDatabaseFacts(db, database);
    const std::u16string name(database);
    if (facts.entry == CatalogueEntry::Unknown)
        return {u"无法读取数据库" + name + u"的状态，已保留"};
    if (facts.entry == CatalogueEntry::Online && facts.MayHoldData()) {
        // The restore got past its end, or never reached the drop. One that does not open now
        // may only be busy: its data is kept, and so is the copy, for the next start to judge.
        if (!DatabaseOpens(db, database)) {
            return {u"数据库" + name +
                    u"的数据文件还在但现在打不开（可能正被其他程序使用），"
                    u"数据库和恢复前备份都已保留"};
        }
        return {u"数据库" + name + u"完好", true};
    }
    if (!VerifyBackup(db, copy)) return {u"文件已损坏，已保留"};
    // A database left restoring still names its files; a dropped one goes to the server's place.
    const std::u16string logFile =
        facts.dataFile.empty() ? u"" : LogFileTarget(facts.dataFile, database);
    if (!ReplaceDatabase(db, database, copy, facts.dataFile, logFile))
        return {u"还原数据库" + name + u"失败，已保留"};
    return {u"已还原数据库" + name, true};
}

Finding RecoverWith(const BackupSite& site, std::u16string_view database, const std::string& copy) {
    db::CStoreDb db;
    const Finding finding = db.Load(site.providerLibrary) ? Recover(db, database, copy)
                                                          : Finding{u"无法加载数据库接口，已保留"};
    db.CloseDBConnection();
    return finding;
}

void Log(const BackupSite& site, std::u16string_view text) {
    platform::CProgramLog(site.programFolder).WriteLog(text, kLogLevel, true);
}

// A restore cut off after its marker was written: the marker names its pre-restore backup, which
// stays a listed backup whatever is found.
void RecoverFromMarker(const BackupSite& site, std::u16string_view database,
                       const std::string& folder) {
    const std::string marker = RestoreMarkerPath(folder);
    if (!platform::PathExists(marker)) return;
    const auto name = ReadRestoreMarker(folder);
    if (!name) {
        Log(site, u"启动时发现未完成的恢复留下的标记" + FromPath(marker) + u"：无法读取，已保留");
        return;
    }
    const std::string copy = BackupFileOf(folder, *name);
    Finding finding = RecoverWith(site, database, copy);
    if (finding.finished) {
        // A restore cut off between its copy and the copy's description would otherwise leave
        // the copy unlisted for good.
        const std::string base = copy.substr(0, copy.size() - kBackupExtension.size());
        if (!platform::PathExists(base + std::string(kDescriptionExtension)))
            WriteDescription(base, kPreRestoreDescription);
        platform::RemoveFile(marker);
        finding.text += u"，恢复前备份" + *name + u"留在备份列表中";
    }
    Log(site, u"启动时发现未完成的恢复，其恢复前备份为" + FromPath(copy) + u"：" + finding.text);
}

// The same for the hidden safety copy of an earlier version, which goes once it is not needed.
void RecoverFromSafetyCopy(const BackupSite& site, std::u16string_view database,
                           const std::string& folder) {
    const std::string safety = SafetyCopyPath(folder);
    if (!platform::IsRegularFile(safety)) return;
    Finding finding = RecoverWith(site, database, safety);
    if (finding.finished) {
        platform::RemoveFile(safety);
        finding.text += u"，已删除";
    }
    Log(site, u"启动时发现未完成的恢复留下的恢复前备份" + FromPath(safety) + u"：" + finding.text);
}

}  // namespace

void RecoverInterruptedRestores(const BackupSite& site) {
    platform::ExpectOffConsoleThread("RecoverInterruptedRestores");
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
        RecoverFromMarker(site, database, folder);
        RecoverFromSafetyCopy(site, database, folder);
    }
}

}  // namespace ledgerhub::backup
