/*
 * Keeps a database's file and its catalogue row in step when a store is made or a database
 * dropped. Creating puts the finished file in place before it adds the row, and dropping works the
 * other way round under an isolation of the database.
 */
#include "provider/DatabaseLifecycle.h"

#include <filesystem>

#include "provider/Catalog.h"
#include "provider/DatabaseFileBuilder.h"
#include "provider/DatabaseRegistry.h"
#include "provider/DeferredRemoval.h"
#include "provider/StoreSchema.h"

namespace ledgerhub::provider {

bool CreateStoreDatabase(const CDataFolder& folder, std::string_view name, std::string& error) {
    if (!IsValidDatabaseName(name) || IsMasterName(name)) {
        error = "not a usable database name: " + std::string(name);
        return false;
    }
    CCatalog catalog(folder);
    if (!catalog.CreateIfMissing()) {
        error = catalog.LastError();
        return false;
    }
    if (catalog.FindDatabase(name)) {
        error = "the database exists already: " + std::string(name);
        return false;
    }
    const std::string file = folder.DataFile(name);
    // The file list gets the final paths, because db is open under a temporary name while this
    // runs.
    const auto build = [&](sqlite3* db) {
        return CreateFileList(db, name, file, folder.LogFile(name)) && CreateStoreSchema(db);
    };
    if (!BuildDatabaseFile(file, folder.Path(), build, error)) return false;
    if (!catalog.PutDatabase(name, file, {}, false)) {
        error = catalog.LastError();
        std::error_code ignored;
        // Left behind, the file would make the next attempt at this name fail, as
        // BuildDatabaseFile refuses an existing target.
        std::filesystem::remove(file, ignored);
        return false;
    }
    return true;
}

bool DropDatabaseByName(const CDataFolder& folder, std::string_view name, std::string& error) {
    if (IsMasterName(name)) {
        error = "master cannot be dropped";
        return false;
    }
    CCatalog catalog(folder);
    const auto row = catalog.FindDatabase(name);
    if (!row) {
        error = "no such database: " + std::string(name);
        return false;
    }
    // Lives to the end of the function, so no statement holding the use lock runs while the row
    // and files go.
    const CDatabaseIsolation isolation(folder.DatabaseKey(row->name));
    // The row goes first: a crash in between leaves a stray file, never a row without its file.
    if (!catalog.RemoveDatabase(row->name)) {
        error = catalog.LastError();
        return false;
    }
    std::error_code ignored;
    RemoveLater(row->file);
    // SQLite could roll a journal left here back into a later database of the same name.
    std::filesystem::remove(row->file + "-journal", ignored);
    if (!row->logFile.empty()) std::filesystem::remove(row->logFile, ignored);
    return true;
}

}  // namespace ledgerhub::provider
