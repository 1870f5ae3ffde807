#pragma once
// The scratch database a restore drill restores a backup into: a name no client uses, its two
// files in the server's data folder under that name, and the certainty that both go again.
// The object drops the database and removes its files when it goes, whatever happened; what a
// killed drill left is removed by RemoveScratchLeftovers. Used on the thread that owns the
// connection, which is connected to master and stays there.

#include <string>
#include <string_view>

#include "ledgerhub/db/StoreDb.h"

namespace ledgerhub::backup {

class CDrillScratch {
public:
    // database: the store database whose backups are drilled; it names the scratch database.
    CDrillScratch(db::CStoreDb& db, std::u16string_view database);
    ~CDrillScratch();
    CDrillScratch(const CDrillScratch&) = delete;
    CDrillScratch& operator=(const CDrillScratch&) = delete;

    // Restores the backup online under the scratch name; false when no name or place could be
    // had or the backup did not restore.
    bool Restore(const std::string& backup);
    const std::u16string& Name() const { return m_name; }

private:
    db::CStoreDb& m_db;
    std::u16string m_database;
    std::u16string m_name;
    std::string m_dataFile;
    std::string m_logFile;
};

// The server's data folder, where master lives and the scratch files go, with a trailing '/';
// empty when it cannot be read.
std::string ServerDataFolder(db::CStoreDb& db);

// Drops every scratch database of the store database in the catalogue and removes scratch files
// of it in the data folder that no catalogue entry names any more. Only names a drill makes are
// touched, and a file only when the catalogue says for certain that it has no entry.
void RemoveScratchLeftovers(db::CStoreDb& db, std::u16string_view database);

}  // namespace ledgerhub::backup
