#include "provider/Backup.h"

#include <filesystem>
#include <optional>
#include <shared_mutex>

#include "provider/Catalog.h"
#include "provider/DatabaseCopy.h"
#include "provider/DatabaseRegistry.h"
#include "provider/ImageChecksum.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

bool BackupDatabaseToDisk(const CDataFolder& folder, const BackupDatabase& backup,
                          std::string& error) {
    if (!IsAbsolutePath(backup.disk)) {
        error = "the backup file needs an absolute path";
        return false;
    }
    CCatalog catalog(folder);
    const auto row = catalog.FindDatabase(backup.name);
    if (!row || row->restoring) {
        error = "no online database " + backup.name;
        return false;
    }
    std::error_code fileError;
    const bool exists = std::filesystem::exists(backup.disk, fileError);
    if (fileError) {
        // A name or path too long, a folder that cannot be searched: not an existing file.
        error = "cannot use " + backup.disk + ": " + fileError.message();
        return false;
    }
    if (exists) {
        error = "the backup file exists already: " + backup.disk;
        return false;
    }
    CDurableFile target(backup.disk, FileAccess::Default);
    if (!target.Create()) {
        error = "cannot write beside " + backup.disk;
        return false;
    }
    // A copy that leaves the database restoring holds the database alone from its start:
    // running statements end first, every other connection is closed, and one that opens
    // meanwhile is closed at the end. Nothing can be committed after the copy's state.
    std::optional<CDatabaseIsolation> isolation;
    if (!backup.recovery) isolation.emplace(folder.DatabaseKey(row->name));
    sqlite3_int64 imageBytes = 0;
    CImageChecksum checksum;
    {
        // The copy reads the file while it has its turn, so writers of this process wait for
        // it in order instead of polling until the busy timeout. A drop or restore meanwhile
        // replaces the file by name; this connection goes on reading the file it opened.
        const std::shared_lock turn(StateOf(folder.DatabaseKey(row->name)).access);
        CSqliteDb source;
        if (!source.Open(row->file, OpenMode::ReadWrite, folder.Path())) {
            error = "cannot open " + row->file;
            return false;
        }
        // A read transaction: in rollback-journal mode no writer, of this process or another,
        // can change the main file until it ends, so the copy is one consistent state.
        if (!source.Exec("BEGIN; SELECT count(*) FROM sqlite_schema;")) {
            error = "cannot read " + row->file + ": " + source.LastError();
            return false;
        }
        sqlite3_file* file = MainFileOf(source.Get());
        if (file == nullptr || file->pMethods->xFileSize(file, &imageBytes) != SQLITE_OK) {
            error = "cannot read the size of " + row->file;
            return false;
        }
        const bool copied = ReadMainFile(file, imageBytes, checksum, &target, error);
        source.Exec("COMMIT");
        if (!copied) return false;
    }
    // The checksum lets verification read the file once, start to end.
    const ImageTrailer trailer =
        MakeImageTrailer(static_cast<std::uint64_t>(imageBytes), checksum.Value());
    if (!target.Write(trailer, imageBytes)) {
        error = "cannot write " + target.TemporaryPath();
        return false;
    }
    // The flush runs after the read transaction and the turn, so writers wait only for the copy.
    if (!target.Seal() || !target.Publish(false)) {
        error = "cannot complete " + backup.disk;
        return false;
    }
    if (isolation) {
        if (!catalog.SetRestoring(row->name, true)) {
            error = catalog.LastError();
            std::filesystem::remove(backup.disk, fileError);
            return false;
        }
        ++StateOf(folder.DatabaseKey(row->name)).generation;
    }
    return true;
}

}  // namespace ledgerhub::provider
