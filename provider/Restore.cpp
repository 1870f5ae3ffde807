#include "provider/Restore.h"

#include <filesystem>
#include <optional>

#include "provider/BackupImage.h"
#include "provider/Catalog.h"
#include "provider/DatabaseRegistry.h"
#include "provider/DeferredRemoval.h"
#include "provider/SqlTokenizer.h"
#include "provider/StoreSchema.h"

namespace ledgerhub::provider {

namespace {

struct RestoreTargets {
    std::string dataFile;
    std::string logFile;
};

// The MOVE clauses must name the backup's own logical files; a file not moved goes to its
// default place in the data folder.
std::optional<RestoreTargets> ChooseTargets(const CDataFolder& folder,
                                            const RestoreDatabase& restore,
                                            const CBackupImage& image, std::string& error) {
    std::optional<std::string> dataFile;
    std::optional<std::string> logFile;
    for (const FileMove& move : restore.moves) {
        const bool isData = platform::EqualsIgnoringAsciiCase(move.logicalName, image.DataName());
        const bool isLog =
            !isData && platform::EqualsIgnoringAsciiCase(move.logicalName, image.LogName());
        std::optional<std::string>& slot = isData ? dataFile : logFile;
        if ((!isData && !isLog) || slot) {
            error = "the backup has no logical file '" + move.logicalName + "' to move";
            return std::nullopt;
        }
        slot = move.path;
    }
    RestoreTargets targets{dataFile.value_or(folder.DataFile(restore.name)),
                           logFile.value_or(folder.LogFile(restore.name))};
    if (!IsAbsolutePath(targets.dataFile) || !IsAbsolutePath(targets.logFile)) {
        error = "restored files need absolute paths";
        return std::nullopt;
    }
    return targets;
}

bool SamePath(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a, ignored) ==
           std::filesystem::weakly_canonical(b, ignored);
}

// Another database's files are never overwritten, whatever MOVE says.
bool TargetsFree(const std::vector<DatabaseRow>& databases, std::string_view name,
                 const RestoreTargets& targets, std::string& error) {
    if (SamePath(targets.dataFile, targets.logFile)) {
        error = "the data and log files must differ";
        return false;
    }
    for (const DatabaseRow& row : databases) {
        if (platform::EqualsIgnoringAsciiCase(row.name, name)) continue;
        for (const std::string* target : {&targets.dataFile, &targets.logFile}) {
            if (SamePath(*target, row.file) ||
                (!row.logFile.empty() && SamePath(*target, row.logFile))) {
                error = *target + " belongs to the database " + row.name;
                return false;
            }
        }
    }
    return true;
}

// A backup's claim of its database's length is weighed against the disk before a byte is
// written, so that no claim, damaged or hostile, can fill the disk.
bool RoomFor(const std::string& file, std::int64_t bytes, std::string& error) {
    std::error_code spaceError;
    const auto space =
        std::filesystem::space(std::filesystem::path(file).parent_path(), spaceError);
    if (spaceError || space.available >= static_cast<std::uintmax_t>(bytes)) return true;
    error = "no room for " + file + ": the backup holds " + std::to_string(bytes) + " bytes, " +
            std::to_string(space.available) + " are free";
    return false;
}

// The restored database lists where its files are now.
bool RecordFilePaths(const CDataFolder& folder, const std::string& file,
                     const RestoreTargets& targets) {
    CSqliteDb db;
    if (!db.Open(file, OpenMode::ReadWrite, folder.Path())) return false;
    // The file is not in place yet: a crash leaves a leftover, never a database, so a journal
    // and its flushes would protect nothing. The commit still flushes the file itself.
    if (!db.Exec("PRAGMA journal_mode = OFF; BEGIN")) return false;
    CSqliteStatement update(db.Get(), "UPDATE sysfiles SET filename = ?1 WHERE fileid = ?2");
    if (!update.Bind(1, targets.dataFile).Bind(2, std::int64_t{kDataFileId}).Run()) return false;
    sqlite3_reset(update.Get());
    return update.Bind(1, targets.logFile).Bind(2, std::int64_t{kLogFileId}).Run() &&
           db.Exec("COMMIT");
}

}  // namespace

bool VerifyBackupFile(const std::string& disk, std::string& error) {
    CBackupImage image;
    return image.Open(disk, ImageCheck::Now, error);
}

bool ListBackupFiles(const std::string& disk, const RowSink& sink, std::string& error) {
    CBackupImage image;
    return image.Open(disk, ImageCheck::OnCopy, error) && image.ListFiles(sink, error);
}

bool ListBackupHeader(const std::string& disk, const RowSink& sink, std::string& error) {
    CBackupImage image;
    return image.Open(disk, ImageCheck::OnCopy, error) && image.ListHeader(sink, error);
}

bool RestoreDatabaseFromDisk(const CDataFolder& folder, const RestoreDatabase& restore,
                             std::string& error) {
    if (!IsValidDatabaseName(restore.name) || IsMasterName(restore.name)) {
        error = "cannot restore over " + restore.name;
        return false;
    }
    CBackupImage image;
    // The copy below reads and checks the whole file before anything of the old database is
    // touched, so the file is not read twice.
    if (!image.Open(restore.disk, ImageCheck::OnCopy, error)) return false;
    const auto targets = ChooseTargets(folder, restore, image, error);
    if (!targets) return false;
    CCatalog catalog(folder);
    const auto existing = catalog.FindDatabase(restore.name);
    if (existing && !restore.replace) {
        error = "the database " + restore.name + " exists; RESTORE needs WITH REPLACE";
        return false;
    }
    if (!TargetsFree(catalog.Databases(), restore.name, *targets, error)) return false;
    std::error_code fileError;
    const bool dataFileInUse = existing && SamePath(existing->file, targets->dataFile);
    if (!restore.replace && !dataFileInUse &&
        std::filesystem::exists(targets->dataFile, fileError)) {
        error = targets->dataFile + " exists; RESTORE needs WITH REPLACE";
        return false;
    }
    if (!RoomFor(targets->dataFile, image.ImageBytes(), error)) return false;
    // The new file is complete and on disk before anything of the old database is touched.
    CDurableFile dataFile(targets->dataFile, FileAccess::OwnerOnly);
    if (!dataFile.Create() || !image.CopyTo(dataFile, error) || !dataFile.Seal() ||
        !RecordFilePaths(folder, dataFile.TemporaryPath(), *targets)) {
        if (error.empty()) error = "cannot write " + targets->dataFile;
        return false;
    }
    CDurableFile logFile(targets->logFile, FileAccess::OwnerOnly);
    if (!logFile.Create() || !logFile.Seal()) {
        error = "cannot write " + targets->logFile;
        return false;
    }
    const std::string canonicalName = existing ? existing->name : restore.name;
    const CDatabaseIsolation isolation(folder.DatabaseKey(canonicalName));
    // A journal left beside the old file would be rolled into the new one.
    std::filesystem::remove(targets->dataFile + "-journal", fileError);
    if (!dataFile.Publish(true) || !logFile.Publish(true)) {
        error = "cannot put the restored files in place";
        return false;
    }
    if (!catalog.PutDatabase(canonicalName, targets->dataFile, targets->logFile,
                             !restore.recovery)) {
        error = catalog.LastError();
        return false;
    }
    if (existing && !SamePath(existing->file, targets->dataFile)) {
        RemoveLater(existing->file);
        std::filesystem::remove(existing->file + "-journal", fileError);
    }
    if (existing && !existing->logFile.empty() && !SamePath(existing->logFile, targets->logFile)) {
        std::filesystem::remove(existing->logFile, fileError);
    }
    return true;
}

bool RestoreLogFromDisk(const CDataFolder& folder, const RestoreLog& restore, std::string& error) {
    CCatalog catalog(folder);
    const auto row = catalog.FindDatabase(restore.name);
    if (!row || !row->restoring) {
        error = "the database " + restore.name + " is not restoring";
        return false;
    }
    // The database was restored, and its checksum checked, from the image itself; no log is
    // kept apart, so the file needs to be whole, not read again. Without a file the database
    // comes online as it is.
    CBackupImage image;
    if (!restore.disk.empty() && !image.Open(restore.disk, ImageCheck::OnCopy, error)) return false;
    if (restore.recovery && !catalog.SetRestoring(row->name, false)) {
        error = catalog.LastError();
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
