#include "ledgerhub/backup/RestoreSteps.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/platform/FileSystem.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace ledgerhub::backup {

namespace {

// Always one row: 1 without an entry, 2 online, 3 restoring; so a failed query (0 or -1) is
// never taken for a missing entry.
std::u16string EntryQuery(std::u16string_view database) {
    return u"select case count(*) when 0 then 1 else 2 + max(status = 'RESTORING') end "
           u"from master..sysdatabases where name='" +
           QuotedSqlText(database) + u"'";
}

// Only "no such file" is absence; a look that fails for any other reason decides nothing.
DataFileState StateOfFile(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return DataFileState::Absent;
    return error ? DataFileState::Unknown : DataFileState::Present;
}

// A name is free only when nothing at all has it: a link, even one that points nowhere, or an
// entry that cannot be looked at, takes it.
bool IsFree(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() ==
           std::filesystem::file_type::not_found;
}

// How many seconds after the restore's own a pre-restore name may lie: restores within one
// second are rare, and a folder whose next minute is taken is not one to fill further.
constexpr int kPreRestoreNameTries = 60;

}  // namespace

std::u16string PreRestoreName(const platform::LocalDateTime& local, int laterSeconds) {
    using namespace std::chrono;
    const sys_seconds time = sys_days{year{local.year} / static_cast<unsigned>(local.month) /
                                      static_cast<unsigned>(local.day)} +
                             hours{local.hour} + minutes{local.minute} +
                             seconds{local.second + laterSeconds};
    const sys_days date = floor<days>(time);
    const year_month_day calendar{date};
    const hh_mm_ss clock{time - date};
    return std::u16string(kPreRestorePrefix) +
           FormatFields("%02d%02d%02d%02d%02d%02d", static_cast<int>(calendar.year()) % 100,
                        static_cast<int>(static_cast<unsigned>(calendar.month())),
                        static_cast<int>(static_cast<unsigned>(calendar.day())),
                        static_cast<int>(clock.hours().count()),
                        static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
}

std::string BackupFileOf(const std::string& storeFolder, std::u16string_view name) {
    return JoinPath(storeFolder, ToPath(name) + std::string(kBackupExtension));
}

std::optional<std::u16string> TakePreRestoreBackup(db::CStoreDb& db, std::u16string_view database,
                                                   const std::string& storeFolder,
                                                   const platform::LocalDateTime& now) {
    for (int later = 0; later < kPreRestoreNameTries; ++later) {
        const std::u16string name = PreRestoreName(now, later);
        const std::string base = JoinPath(storeFolder, ToPath(name));
        const std::string file = base + std::string(kBackupExtension);
        if (!IsFree(file) || !IsFree(base + std::string(kDescriptionExtension))) continue;
        // The copy leaves the database restoring; a start after a crash finds the copy that
        // brings it back only through the marker.
        if (!WriteRestoreMarker(storeFolder, name)) return std::nullopt;
        if (db.RunRestoreAndBackup(TailBackupStatement(database, FromPath(file))) !=
            kBackupSucceeded) {
            platform::RemoveFile(RestoreMarkerPath(storeFolder));
            return std::nullopt;
        }
        // Listed only once it is whole, and only while it is still in place.
        if (db.RunRestoreAndBackup(FileListStatement(FromPath(file))) > 0 &&
            platform::IsPlainFile(file) && WriteDescription(base, kPreRestoreDescription))
            return name;
        // Without its copy the database goes back online as it was; until it does, the marker
        // stays for the next start.
        platform::RemoveFile(file);
        if (db.RunRestoreAndBackup(RecoverStatement(database)) > 0)
            platform::RemoveFile(RestoreMarkerPath(storeFolder));
        return std::nullopt;
    }
    return std::nullopt;
}

std::string RestoreMarkerPath(const std::string& storeFolder) {
    return JoinPath(storeFolder, ToPath(kRestoreMarkerName));
}

bool WriteRestoreMarker(const std::string& storeFolder, std::u16string_view name) {
    const std::string text = ToPath(name);
    return platform::ReplaceFileAtomically(
        RestoreMarkerPath(storeFolder),
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

std::optional<std::u16string> ReadRestoreMarker(const std::string& storeFolder) {
    // Longer than any name the folder can hold.
    constexpr std::size_t kMarkerBytes = 1024;
    const auto text = platform::ReadPlainFile(RestoreMarkerPath(storeFolder), kMarkerBytes);
    if (!text) return std::nullopt;
    const std::u16string name = FromPath(*text);
    if (!name.starts_with(kPreRestorePrefix) || !IsPlainFileName(name)) return std::nullopt;
    return name;
}

std::string SafetyCopyPath(const std::string& storeFolder) {
    return JoinPath(storeFolder, ToPath(kSafetyCopyName));
}

std::u16string LogFileTarget(std::u16string_view dataFile, std::u16string_view database) {
    const auto separator = dataFile.rfind(u'/');
    const std::u16string_view folder =
        separator == std::u16string_view::npos ? dataFile : dataFile.substr(0, separator);
    return std::u16string(folder) + u"/" + std::u16string(database) + u"_Log.ldf";
}

DatabaseFacts ReadDatabaseFacts(db::CStoreDb& db, std::u16string_view database) {
    DatabaseFacts facts;
    const int entry = db.RunSQLScript(EntryQuery(database), false);
    if (entry == 1) facts.entry = CatalogueEntry::None;
    if (entry != 2 && entry != 3) return facts;
    db.RunSQLScript2(DataFileQuery(database), facts.dataFile);
    if (facts.dataFile.empty()) return {};
    facts.entry = entry == 3 ? CatalogueEntry::Restoring : CatalogueEntry::Online;
    facts.file = StateOfFile(ToPath(facts.dataFile));
    return facts;
}

bool VerifyBackup(db::CStoreDb& db, const std::string& disk) {
    return db.RunRestoreAndBackup(VerifyStatement(FromPath(disk))) > 0;
}

bool ReplaceDatabase(db::CStoreDb& db, std::u16string_view database, const std::string& disk,
                     std::u16string_view dataFile, std::u16string_view logFile) {
    if (db.RunSQLScript(ExistenceQuery(database), false) > 0) {
        db.RunIsolateDatabase(database);
        db.RunSQLScript(DropStatement(database), true);
    }
    const std::u16string file = FromPath(disk);
    db.RunRestoreAndBackup(RestoreDatabaseStatement(database, file, dataFile, logFile));
    return db.RunRestoreAndBackup(RestoreLogStatement(database, file)) > 0;
}

bool DatabaseOpens(db::CStoreDb& db, std::u16string_view database) {
    return db.Initialize3(db::kLocalServer, database);
}

}  // namespace ledgerhub::backup
