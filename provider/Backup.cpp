#include "provider/Backup.h"

#include <filesystem>
#include <mutex>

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
    sqlite3_int64 imageBytes = 0;
    CImageChecksum checksum;
    {
        CSqliteDb source;
        if (!source.Open(row->file, OpenMode::ReadWrite, folder.Path())) {
            error = "cannot open " + row->file;
            return false;
        }
        // A read transaction: in rollback-journal mode no writer can change the main file
        // until it ends, so the copy is one consistent state. A drop or restore meanwhile
        // replaces the file by name; this connection goes on reading the file it opened.
        CSqliteStatement read(source.Get(), "SELECT count(*) FROM sqlite_schema");
        {
            // Statements on the database in this process finish and new ones wait while the
            // transaction starts, so a busy writer here cannot starve it of its lock.
            std::unique_lock pause(StateOf(folder.DatabaseKey(row->name)).use);
            if (!source.Exec("BEGIN") || read.Step() != SQLITE_ROW) {
                error = "cannot read " + row->file + ": " + source.LastError();
                return false;
            }
        }
        sqlite3_file* file = MainFileOf(source.Get());
        if (file == nullptr || file->pMethods->xFileSize(file, &imageBytes) != SQLITE_OK) {
            error = "cannot read the size of " + row->file;
            return false;
        }
        const bool copied = ReadMainFile(file, imageBytes, checksum, &target, error);
        read.Step();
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
    // The flush runs after the read transaction, so writers wait only for the copy.
    if (!target.Seal() || !target.Publish(false)) {
        error = "cannot complete " + backup.disk;
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
