#include "ledgerhub/backup/RestoreSteps.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"

namespace ledgerhub::backup {

std::string SafetyCopyPath(const std::string& storeFolder) {
    return JoinPath(storeFolder, ToPath(kSafetyCopyName));
}

std::u16string LogFileTarget(std::u16string_view dataFile, std::u16string_view database) {
    const auto separator = dataFile.rfind(u'/');
    const std::u16string_view folder =
        separator == std::u16string_view::npos ? dataFile : dataFile.substr(0, separator);
    return std::u16string(folder) + u"/" + std::u16string(database) + u"_Log.ldf";
}

std::u16string DataFileOf(db::CStoreDb& db, std::u16string_view database) {
    std::u16string path;
    db.RunSQLScript2(DataFileQuery(database), path);
    return path;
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

bool DatabaseOnline(db::CStoreDb& db, std::u16string_view database) {
    return db.Initialize3(db::kLocalServer, database);
}

}  // namespace ledgerhub::backup
