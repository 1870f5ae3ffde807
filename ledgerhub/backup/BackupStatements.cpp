/*
 * Builds the SQL text for backing up, verifying, restoring and looking up a database; nothing here
 * runs it. File paths, and names used as values, go through Literal, while names used as
 * identifiers are inserted as given. A restore takes two statements in order:
 * RestoreDatabaseStatement leaves the database restoring, and RestoreLogStatement then brings it
 * online.
 */
#include "ledgerhub/backup/BackupStatements.h"

#include <initializer_list>

#include "ledgerhub/backup/BackupNames.h"

namespace ledgerhub::backup {

namespace {

std::u16string Join(std::initializer_list<std::u16string_view> parts) {
    std::u16string text;
    for (const std::u16string_view part : parts) text += part;
    return text;
}

// Quotes inside the text are doubled before the outer pair is added: a'b becomes 'a''b'.
std::u16string Literal(std::u16string_view text) { return Join({u"'", QuotedSqlText(text), u"'"}); }

}  // namespace

std::u16string BackupStatement(std::u16string_view database, std::u16string_view disk,
                               BackupCompression compression) {
    // NOINIT adds to the backup sets already in the file instead of overwriting them.
    return Join({u"BACKUP DATABASE [", database, u"] TO DISK = ", Literal(disk),
                 u" WITH NOFORMAT, NOINIT, SKIP, NOREWIND, NOUNLOAD",
                 compression == BackupCompression::On ? u", COMPRESSION" : u""});
}

std::u16string TailBackupStatement(std::u16string_view database, std::u16string_view disk) {
    // The option can simply be appended because BackupStatement ends inside its WITH list.
    return BackupStatement(database, disk, BackupCompression::Off) + u", NORECOVERY";
}

std::u16string RecoverStatement(std::u16string_view database) {
    return Join({u"RESTORE DATABASE [", database, u"] WITH RECOVERY"});
}

std::u16string VerifyStatement(std::u16string_view disk) {
    return Join({u"RESTORE VERIFYONLY FROM DISK = ", Literal(disk)});
}

std::u16string FileListStatement(std::u16string_view disk) {
    return Join({u"RESTORE FILELISTONLY FROM DISK = ", Literal(disk)});
}

std::u16string RestoreDatabaseStatement(std::u16string_view database, std::u16string_view disk,
                                        std::u16string_view dataFile, std::u16string_view logFile) {
    std::u16string statement = Join({u"RESTORE DATABASE [", database, u"] FROM DISK = ",
                                     Literal(disk), u" WITH NORECOVERY, REPLACE"});
    // Only dataFile decides whether files are moved, so a caller that passes it must pass logFile
    // too.
    if (dataFile.empty()) return statement;
    // The suffix is joined before quoting, so name and suffix form one literal.
    return Join({statement, u", MOVE ", Literal(database), u" TO ", Literal(dataFile), u", MOVE ",
                 Literal(Join({database, u"_Log"})), u" TO ", Literal(logFile)});
}

std::u16string RestoreLogStatement(std::u16string_view database, std::u16string_view disk) {
    return Join({u"RESTORE LOG [", database, u"] FROM DISK = ", Literal(disk), u" WITH RECOVERY"});
}

std::u16string DataFileQuery(std::u16string_view database) {
    return Join({u"select filename from master..sysdatabases where name=", Literal(database)});
}

std::u16string ExistenceQuery(std::u16string_view database) {
    return Join({u"select dbid from master..sysdatabases where name=", Literal(database)});
}

std::u16string DropStatement(std::u16string_view database) {
    return Join({u"drop database ", database});
}

}  // namespace ledgerhub::backup
