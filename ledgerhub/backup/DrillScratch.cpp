/*
 * Manages scratch databases from the choice of a name to the removal of the last file.
 * CDrillScratch does this for one drill; RemoveScratchLeftovers does it for databases and files
 * that earlier drills left. Both take the file location from where master's data file lies, as the
 * server's catalogue gives it.
 */
#include "ledgerhub/backup/DrillScratch.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupStatements.h"
#include "ledgerhub/backup/DrillStatements.h"
#include "ledgerhub/platform/FileSystem.h"

namespace ledgerhub::backup {

namespace {

constexpr std::string_view kDataExtension = ".mdf";
constexpr std::string_view kLogSuffix = "_Log.ldf";
// More scratch databases than drills could ever have left means a drop that keeps failing.
constexpr int kMostLeftovers = 64;

void Drop(db::CStoreDb& db, std::u16string_view name) {
    db.RunIsolateDatabase(name);
    db.RunSQLScript(DropStatement(name), true);
}

// The database a scratch file belongs to; empty for any other file.
std::u16string ScratchOfFile(std::string_view file, std::u16string_view database) {
    // Shop_drill0123456789ab_Log.ldf loses _Log.ldf and leaves Shop_drill0123456789ab, which must
    // then pass as a scratch name of Shop.
    for (const std::string_view suffix : {kDataExtension, kLogSuffix}) {
        if (!file.ends_with(suffix)) continue;
        const std::u16string stem = FromPath(file.substr(0, file.size() - suffix.size()));
        if (IsScratchName(stem, database)) return stem;
    }
    return {};
}

}  // namespace

std::string ServerDataFolder(db::CStoreDb& db) {
    std::u16string master;
    db.RunSQLScript2(DataFileQuery(db::kMasterDatabase), master);
    const std::string path = ToPath(master);
    const auto separator = path.rfind('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

CDrillScratch::CDrillScratch(db::CStoreDb& db, std::u16string_view database)
    : m_db(db), m_database(database) {}

CDrillScratch::~CDrillScratch() {
    // Restore sets the name once it has a folder, so an empty name means there is nothing to
    // remove.
    if (m_name.empty()) return;
    // A failed look is no proof of absence: the drop is tried then too.
    if (m_db.RunSQLScript(ExistenceQuery(m_name), false) != 0) Drop(m_db, m_name);
    platform::RemoveFile(m_dataFile);
    platform::RemoveFile(m_logFile);
}

bool CDrillScratch::Restore(const std::string& backup) {
    const std::string folder = ServerDataFolder(m_db);
    const auto name = NewScratchName(m_database);
    if (folder.empty() || !name) return false;
    // Name and paths are kept before the restore runs, so the destructor also clears up after one
    // that failed halfway. Call Restore once per object: a second call would overwrite the names
    // of the first database.
    m_name = *name;
    m_dataFile = folder + ToPath(m_name) + std::string(kDataExtension);
    m_logFile = folder + ToPath(m_name) + std::string(kLogSuffix);
    return m_db.RunRestoreAndBackup(RestoreScratchStatement(
               m_name, m_database, FromPath(backup), FromPath(m_dataFile), FromPath(m_logFile))) >
           0;
}

void RemoveScratchLeftovers(db::CStoreDb& db, std::u16string_view database) {
    for (int i = 0; i < kMostLeftovers; ++i) {
        std::u16string name;
        db.RunSQLScript2(ScratchQuery(database), name);
        // This also ends the loop when the query finds nothing and the name stays empty.
        if (!IsScratchName(name, database)) break;
        Drop(db, name);
    }
    const std::string folder = ServerDataFolder(db);
    if (folder.empty()) return;
    for (const std::string& file : platform::ListFolder(folder, ToPath(database) + "_drill*")) {
        const std::u16string scratch = ScratchOfFile(file, database);
        // Zero is the certain no. A failed query gives another value and the file stays, whereas
        // the destructor answers the same doubt by trying the drop.
        if (!scratch.empty() && db.RunSQLScript(ExistenceQuery(scratch), false) == 0)
            platform::RemoveFile(folder + file);
    }
}

}  // namespace ledgerhub::backup
