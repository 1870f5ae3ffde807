/*
 * Restores a backup into a scratch database, runs the integrity check on it and reports the
 * result. RunDrill settles the store, the name and the file before the store is locked or a
 * connection made; Drill then locks and connects, and Check does the work and returns a Finding.
 * That finding becomes one text for the health record and one for the log. RemoveInterruptedDrills
 * clears leftovers under the same store locks.
 */
#include "ledgerhub/backup/Drill.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/DiskRoom.h"
#include "ledgerhub/backup/DrillScratch.h"
#include "ledgerhub/backup/DrillStatements.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/ConsoleThread.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;
constexpr std::u16string_view kSoundText = u"ok";

// How a drill can end; after Sound the values follow the order in which Drill and Check can meet
// them.
enum class Finding { Sound, NoConnection, NoRoom, NotWhole, NotRestored, NotChecked, Damaged };

// The details stay empty except for NoRoom, which gives the figures, and Damaged, which gives the
// check's output.
struct Checked {
    Finding finding = Finding::Sound;
    std::u16string details;  // what the check found
};

std::u16string Bytes(std::uint64_t bytes) { return FromPath(std::to_string(bytes)); }

// What the scratch database takes: a compressed backup is a fraction of the database it holds,
// which the live one's size stands for (a store's database grows; it is not shrunk).
std::optional<std::uint64_t> ScratchBytes(db::CStoreDb& db, std::u16string_view database,
                                          const std::string& backup) {
    const auto file = FileBytes(backup);
    const auto live = DatabaseBytes(db, database);
    // With one size unknown the other stands in; with both unknown the result is empty and
    // MissingRoom refuses nothing.
    if (!file || !live) return file ? file : live;
    // A 2 GB backup of a database that is now 9 GB asks for room for 9 GB; a backup larger than
    // the live file counts by its own size.
    return std::max(*file, *live);
}

// Under the store's lock: the scratch database goes before the lock is released. What drills
// cut off left goes first, since it takes the room a drill needs.
Checked Check(db::CStoreDb& db, std::u16string_view database, const std::string& backup) {
    RemoveScratchLeftovers(db, database);
    const std::string dataFolder = ServerDataFolder(db);
    if (const auto shortage = MissingRoom(ScratchBytes(db, database, backup), dataFolder)) {
        return {Finding::NoRoom, u" (" + Bytes(shortage->needed) + u" bytes needed, " +
                                     Bytes(shortage->free) + u" free in " + FromPath(dataFolder) +
                                     u")"};
    }
    // Verifying first keeps a broken file apart from a failed restore in the result, and no
    // scratch database is made for it.
    if (!VerifyBackup(db, backup)) return {Finding::NotWhole, {}};
    // The destructor sends its drop over db, so it has to run before Drill closes the connection;
    // each return below sees to that.
    CDrillScratch scratch(db, database);
    if (!scratch.Restore(backup)) return {Finding::NotRestored, {}};
    std::u16string found;
    db.RunSQLScript2(CheckStatement(scratch.Name()), found);
    // An empty answer is neither ok nor a finding, so it must not count as sound.
    if (found.empty()) return {Finding::NotChecked, {}};
    if (found == kSoundText) return {Finding::Sound, {}};
    return {Finding::Damaged, std::move(found)};
}

Checked Drill(const BackupSite& site, std::u16string_view database, const std::string& backup) {
    // Declared before the connection, so it is released last: locals are destroyed in reverse
    // order.
    const std::lock_guard<std::mutex> store(StoreLock(database));
    db::CStoreDb db;
    if (!db.Load(site.providerLibrary) || !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return {Finding::NoConnection, {}};
    Checked checked = Check(db, database, backup);
    db.CloseDBConnection();
    return checked;
}

// What the operator reads (ledgerhubctl, the status) and what the program log says, after
// "恢复演练：<store>的备份<name>"; a damaged database adds the check's findings to both.
struct FindingTexts {
    std::u16string_view record;
    std::u16string_view log;
};

FindingTexts TextsOf(Finding finding) {
    switch (finding) {
        case Finding::Sound:
            return {kSoundText, u"完好"};
        case Finding::NoConnection:
            return {u"no connection to the database server", u"未能进行：无法连接数据库"};
        case Finding::NoRoom:
            return {u"not drilled: no room", u"未能进行：数据目录空间不足"};
        case Finding::NotWhole:
            return {u"the backup file is not whole or cannot be read",
                    u"失败：备份文件不完整或无法读取"};
        case Finding::NotRestored:
            return {u"the backup did not restore", u"失败：备份无法恢复"};
        case Finding::NotChecked:
            return {u"the restored copy could not be checked", u"失败：恢复后的数据库无法检查"};
        case Finding::Damaged:
            break;
    }
    return {u"the integrity check found:\n", u"失败：数据库检查发现问题："};
}

std::u16string RecordText(const Checked& checked) {
    return std::u16string(TextsOf(checked.finding).record) + checked.details;
}

std::u16string LogText(const Checked& checked) {
    return std::u16string(TextsOf(checked.finding).log) + checked.details;
}

// The store's newest listed backup's name without extension (the one the status reports), or
// empty when the folder has none.
std::u16string NewestBackup(const std::string& folder) {
    CBackupFolder backups;
    backups.ListFiles(folder, std::string(kBackupPattern));
    backups.KeepListedBackups(folder);
    if (backups.NewestStoreBackup() == nullptr) return {};
    const std::u16string& file = backups.NewestStoreBackup()->name;
    return file.substr(0, file.size() - kBackupExtension.size());
}

DrillOutcome NotDrilled(std::u16string_view name, std::u16string text) {
    DrillOutcome outcome;
    outcome.record.backupName = name;
    outcome.record.text = std::move(text);
    return outcome;
}

}  // namespace

DrillOutcome RunDrill(const BackupSite& site, std::u16string_view store, std::u16string_view name) {
    platform::ExpectOffConsoleThread("RunDrill");
    const auto database = DatabaseOfStore(store);
    if (!database) return NotDrilled(name, u"unknown store");
    const std::string root = site.root.ReaderRoot();
    if (root.empty()) return NotDrilled(name, u"no backup folder is set");
    const std::string folder = StoreFolderPath(root, store);
    // An empty name is resolved before the checks below, so a name found in the folder has to pass
    // the same ones as a name that was asked for.
    const std::u16string backupName = name.empty() ? NewestBackup(folder) : std::u16string(name);
    if (backupName.empty()) return NotDrilled(name, u"the store has no backup");
    const std::string backup = BackupFileOf(folder, backupName);
    // The name must be a plain file name, or the joined path could lead out of the store's folder.
    if (!IsPlainFileName(backupName) || !platform::IsRegularFile(backup))
        return NotDrilled(backupName, u"no such backup");

    // The steady clock does not jump when the system time is set. The span includes any wait for
    // the store's lock inside Drill.
    const auto start = std::chrono::steady_clock::now();
    const Checked checked = Drill(site, *database, backup);
    DrillOutcome outcome;
    outcome.drilled = true;
    outcome.record.time = platform::UnixNow();
    outcome.record.sound = checked.finding == Finding::Sound;
    // A false sound alone does not mean a bad backup: a drill that lacked room is marked apart,
    // since the backup itself was not tested.
    outcome.record.noRoom = checked.finding == Finding::NoRoom;
    outcome.record.backupName = backupName;
    outcome.record.text = RecordText(checked);
    outcome.record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    platform::CProgramLog(site.programFolder)
        .WriteLog(u"恢复演练：" + std::u16string(store) + u"的备份" + backupName + LogText(checked),
                  kLogLevel, true);
    // Requests that ended in NotDrilled do not get this far, so they leave the store's last
    // recorded drill as it was.
    site.health->RecordDrill(store, outcome.record);
    return outcome;
}

void RemoveInterruptedDrills(const BackupSite& site) {
    db::CStoreDb db;
    if (!db.Load(site.providerLibrary) || !db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        return;
    // Both are the program's own stores, so the optional is read without a test. Each store is
    // locked just while its own leftovers go.
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        const std::u16string_view database = *DatabaseOfStore(store);
        const std::lock_guard<std::mutex> lock(StoreLock(database));
        RemoveScratchLeftovers(db, database);
    }
    db.CloseDBConnection();
}

}  // namespace ledgerhub::backup
