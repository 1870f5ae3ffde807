#pragma once
// The steps that put a store database back from a backup file, shared by the restore job and
// the start-up recovery, and the copy that a restore takes of the live database first: a listed
// backup pair, so that restoring it undoes the restore. Each runs on the calling thread over that
// thread's CStoreDb connection to master; the file steps are safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::backup {

// The pre-restore backup: "恢复前备份-yyMMddHHmmss" (local time of the restore) with its
// description, the newest ten of them kept per store.
inline constexpr std::u16string_view kPreRestorePrefix = u"恢复前备份-";
inline constexpr std::string_view kPreRestorePattern = "恢复前备份-*.bak";
inline constexpr std::u16string_view kPreRestoreDescription = u"恢复前自动备份";
inline constexpr std::size_t kKeptPreRestoreBackups = 10;

// The name for the local time plus laterSeconds, the calendar carried over.
std::u16string PreRestoreName(const platform::LocalDateTime& local, int laterSeconds = 0);

// The .bak of a backup named without extension.
std::string BackupFileOf(const std::string& storeFolder, std::u16string_view name);

// Backs the database up into a new pre-restore pair of the store folder and returns its name:
// the first second from now whose .bak and .desc are both free (an existing backup is never
// replaced), the .bak checked whole before its description is written: not read back byte by
// byte, since BACKUP computed its checksum over the very bytes it wrote and flushed, and a
// read from the page cache would only see them again. The database is left restoring from the
// copy's start, with the restore marker naming the copy, so no other connection changes it
// before the caller replaces it. None, with the database online and nothing left behind, when
// no copy can be had (another program keeps the database busy, say). The caller holds the
// store's lock.
std::optional<std::u16string> TakePreRestoreBackup(db::CStoreDb& db, std::u16string_view database,
                                                   const std::string& storeFolder,
                                                   const platform::LocalDateTime& now);

// The marker names the pre-restore pair of the restore in progress. It is written durably
// before the live database is dropped and removed once the database is whole again, so a start
// after a crash finds the copy to restore. It has not the backups' extensions: no client lists,
// deletes or restores it.
inline constexpr std::u16string_view kRestoreMarkerName = u"恢复进行中.mark";

std::string RestoreMarkerPath(const std::string& storeFolder);
bool WriteRestoreMarker(const std::string& storeFolder, std::u16string_view name);
// The pre-restore name the marker holds; none when there is no marker, or it is no regular file
// of its own, or holds no such name.
std::optional<std::u16string> ReadRestoreMarker(const std::string& storeFolder);

// An earlier version kept its safety copy under this one hidden name and deleted it once the
// restore ended; start-up recovery still finishes a restore of that version cut off by a crash.
inline constexpr std::u16string_view kSafetyCopyName = u"恢复前备份.safe";

std::string SafetyCopyPath(const std::string& storeFolder);

// Where the database's log file goes: the folder of its data file (the whole path when that has
// no separator), then <database>_Log.ldf, so the two stores' logs never meet.
std::u16string LogFileTarget(std::u16string_view dataFile, std::u16string_view database);

// What the server catalogue and the file system say about a database: the facts a drop rests
// on. A query or a look that fails gives Unknown, never "not there".
enum class CatalogueEntry { Unknown, None, Online, Restoring };
enum class DataFileState { Unknown, Absent, Present };

struct DatabaseFacts {
    CatalogueEntry entry = CatalogueEntry::Unknown;
    std::u16string dataFile;  // the primary file as the catalogue records it; set with an entry
    DataFileState file = DataFileState::Unknown;

    // Data that a drop would destroy may be there: the database has an entry and its file is
    // there or not known to be gone.
    bool MayHoldData() const {
        return entry != CatalogueEntry::None && file != DataFileState::Absent;
    }
};

DatabaseFacts ReadDatabaseFacts(db::CStoreDb& db, std::u16string_view database);

// True when the backup file is whole and readable.
bool VerifyBackup(db::CStoreDb& db, const std::string& disk);

// Drops the database when it exists, restores it from the file with its data and log moved to
// the given paths (the server's own places when dataFile is empty) and brings it online. True
// when it is online again.
bool ReplaceDatabase(db::CStoreDb& db, std::u16string_view database, const std::string& disk,
                     std::u16string_view dataFile, std::u16string_view logFile);

// True when a connection to the database opens now, which shows it whole. False shows nothing:
// a database that another program keeps busy does not open either (after the busy timeout).
// A thread has one connection at a time, so the caller connects to master afterwards.
bool DatabaseOpens(db::CStoreDb& db, std::u16string_view database);

}  // namespace ledgerhub::backup
