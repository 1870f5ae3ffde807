#include "provider/Backup.h"

#include <filesystem>
#include <optional>
#include <shared_mutex>

#include "provider/Catalog.h"
#include "provider/CompressedWriter.h"
#include "provider/DatabaseCopy.h"
#include "provider/DatabaseRegistry.h"
#include "provider/ImageChecksum.h"
#include "provider/LocalTimestamp.h"
#include "provider/SqliteHandle.h"
#include "provider/StoreSchema.h"

namespace ledgerhub::provider {

namespace {

// The pages as they are, then the checksum trailer, which lets verification read the file once,
// start to end.
bool CopyPlain(sqlite3_file* file, std::int64_t imageBytes, CDurableFile& target,
               std::string& error) {
    CImageChecksum checksum;
    if (!ReadMainFile(file, imageBytes, checksum, &target, error)) return false;
    const ImageTrailer trailer =
        MakeImageTrailer(static_cast<std::uint64_t>(imageBytes), checksum.Value());
    if (!target.Write(trailer, imageBytes)) {
        error = "cannot write " + target.TemporaryPath();
        return false;
    }
    return true;
}

// The header takes the file list as the source has it, read in the copy's transaction.
bool CopyCompressed(sqlite3* source, const std::string& database, std::int64_t imageBytes,
                    CDurableFile& target, std::string& error) {
    CompressedHeader header;
    header.databaseName = database;
    header.startDate = LocalTimestamp();
    CSqliteStatement files(source,
                           "SELECT fileid, name, filename FROM sysfiles WHERE fileid IN (?1, ?2)");
    files.Bind(1, std::int64_t{kDataFileId}).Bind(2, std::int64_t{kLogFileId});
    while (files.Step() == SQLITE_ROW) {
        const bool data = files.Integer(0) == kDataFileId;
        (data ? header.dataName : header.logName) = files.Text(1);
        (data ? header.dataPath : header.logPath) = files.Text(2);
    }
    CSqliteStatement pageSize(source, "PRAGMA page_size");
    if (header.dataName.empty() || header.logName.empty() || pageSize.Step() != SQLITE_ROW) {
        error = "cannot read the file list of " + database;
        return false;
    }
    return WriteCompressedImage(MainFileOf(source), imageBytes,
                                static_cast<std::uint32_t>(pageSize.Integer(0)), header, target,
                                error);
}

}  // namespace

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
        const bool copied = backup.compression
                                ? CopyCompressed(source.Get(), row->name, imageBytes, target, error)
                                : CopyPlain(file, imageBytes, target, error);
        source.Exec("COMMIT");
        if (!copied) return false;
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
