/*
 * Builds a database in an owner-only temporary file and publishes it once the schema is committed;
 * on an early return the destructor of CDurableFile deletes the temporary file.
 */
#include "provider/DatabaseFileBuilder.h"

#include "provider/DurableFile.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

bool BuildDatabaseFile(const std::string& target, const std::string& dataFolder,
                       const std::function<bool(sqlite3*)>& buildSchema, std::string& error) {
    CDurableFile file(target, FileAccess::OwnerOnly);
    // Seal closes the still empty file, so SQLite can open it by name and Publish, which refuses
    // an open file, can follow.
    if (!file.Create() || !file.Seal()) {
        error = "cannot create a file beside " + target;
        return false;
    }
    {
        CSqliteDb db;
        if (!db.Open(file.TemporaryPath(), OpenMode::ReadWrite, dataFolder) || !db.Exec("BEGIN") ||
            !buildSchema(db.Get()) || !db.Exec("COMMIT")) {
            error = "cannot build the database: " + db.LastError();
            return false;
        }
    }
    if (!file.Publish(false)) {
        error = "cannot put the database file in place: " + target;
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
