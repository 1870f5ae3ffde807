#include "ledgerhub/backup/BackupStatements.h"

#include "ledgerhub/backup/BackupNames.h"

namespace ledgerhub::backup {

namespace {

std::u16string Literal(std::u16string_view text) { return u"'" + QuotedSqlText(text) + u"'"; }

}  // namespace

std::u16string BackupStatement(std::u16string_view database, std::u16string_view disk) {
    return u"BACKUP DATABASE [" + std::u16string(database) + u"] TO DISK = " + Literal(disk) +
           u" WITH NOFORMAT, NOINIT, SKIP, NOREWIND, NOUNLOAD";
}

std::u16string VerifyStatement(std::u16string_view disk) {
    return u"RESTORE VERIFYONLY FROM DISK = " + Literal(disk);
}

std::u16string RestoreDatabaseStatement(std::u16string_view database, std::u16string_view disk,
                                        std::u16string_view dataFile, std::u16string_view logFile) {
    std::u16string statement = u"RESTORE DATABASE [" + std::u16string(database) +
                               u"] FROM DISK = " + Literal(disk) + u" WITH NORECOVERY, REPLACE";
    if (!dataFile.empty()) {
        statement += u", MOVE " + Literal(database) + u" TO " + Literal(dataFile);
        statement +=
            u", MOVE " + Literal(std::u16string(database) + u"_Log") + u" TO " + Literal(logFile);
    }
    return statement;
}

std::u16string RestoreLogStatement(std::u16string_view database, std::u16string_view disk) {
    return u"RESTORE LOG [" + std::u16string(database) + u"] FROM DISK = " + Literal(disk) +
           u" WITH RECOVERY";
}

std::u16string DataFileQuery(std::u16string_view database) {
    return u"select filename from master..sysdatabases where name=" + Literal(database);
}

std::u16string ExistenceQuery(std::u16string_view database) {
    return u"select dbid from master..sysdatabases where name=" + Literal(database);
}

std::u16string DropStatement(std::u16string_view database) {
    return u"drop database " + std::u16string(database);
}

}  // namespace ledgerhub::backup
