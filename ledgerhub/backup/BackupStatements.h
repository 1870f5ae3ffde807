#pragma once
// The statements and queries that backups and restores send to the database server. Every text
// placed between quotes has its quotes doubled; database names are only ever the two stores'.
// Safe to call from any thread.

#include <string>
#include <string_view>

namespace ledgerhub::backup {

// A backup statement succeeded with exactly this result.
inline constexpr int kBackupSucceeded = 100;

// How a backup file holds the database: zstd-compressed, or page for page as it is. Restores
// read either, so the choice binds no later reader.
enum class BackupCompression { Off, On };

std::u16string BackupStatement(std::u16string_view database, std::u16string_view disk,
                               BackupCompression compression);
// The same, plain, leaving the database restoring once copied: from the copy's start no other
// connection reaches it, so nothing committed after the copy is lost to a restore. Plain, since
// the store's writers wait for this copy: compressing it would hold them about twice as long.
std::u16string TailBackupStatement(std::u16string_view database, std::u16string_view disk);
// Brings a database left restoring online with the file it has.
std::u16string RecoverStatement(std::u16string_view database);
std::u16string VerifyStatement(std::u16string_view disk);
// The backup's file list: succeeds for a file that is whole in structure, without reading it.
std::u16string FileListStatement(std::u16string_view disk);
// RESTORE DATABASE ... WITH NORECOVERY, REPLACE, moving the database's logical files
// (<database> and <database>_Log) to the given paths; without paths the server's own places.
std::u16string RestoreDatabaseStatement(std::u16string_view database, std::u16string_view disk,
                                        std::u16string_view dataFile, std::u16string_view logFile);
std::u16string RestoreLogStatement(std::u16string_view database, std::u16string_view disk);
std::u16string DataFileQuery(std::u16string_view database);
std::u16string ExistenceQuery(std::u16string_view database);
std::u16string DropStatement(std::u16string_view database);

}  // namespace ledgerhub::backup
