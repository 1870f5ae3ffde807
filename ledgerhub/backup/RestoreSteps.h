#pragma once
// The steps that put a store database back from a backup file, shared by the restore job and
// the start-up recovery, and the safety copy that a restore takes of the live database first.
// Each runs on the calling thread over that thread's CStoreDb connection to master.

#include <string>
#include <string_view>

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

// The safety copy lies in the store folder beside the backups. It has no description and not
// their extension, so no client lists, deletes, restores or overwrites it.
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
