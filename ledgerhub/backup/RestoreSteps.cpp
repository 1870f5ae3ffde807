#include "ledgerhub/backup/RestoreSteps.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"

#include <filesystem>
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

}  // namespace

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
