#include "provider/BackupImage.h"

#include <filesystem>
#include <optional>

#include "provider/DatabaseCopy.h"
#include "provider/StoreSchema.h"

namespace ledgerhub::provider {

namespace {

std::int64_t PragmaValue(sqlite3* db, const char* pragma) {
    CSqliteStatement query(db, pragma);
    return query.Step() == SQLITE_ROW ? query.Integer(0) : -1;
}

std::optional<std::string> LogicalName(sqlite3* db, int fileId) {
    CSqliteStatement query(db, "SELECT name FROM sysfiles WHERE fileid = ?1");
    if (query.Bind(1, std::int64_t{fileId}).Step() != SQLITE_ROW) return std::nullopt;
    return query.Text(0);
}

}  // namespace

bool CBackupImage::Open(const std::string& path, std::string& error) {
    std::error_code fileError;
    if (!std::filesystem::is_regular_file(path, fileError)) {
        error = "no backup file " + path;
        return false;
    }
    // Nobody writes a finished backup, so it is read without locks and without a journal.
    if (!m_db.Open(path, OpenMode::Immutable, {})) {
        error = "cannot open " + path;
        return false;
    }
    sqlite3* db = m_db.Get();
    const std::int64_t pageCount = PragmaValue(db, "PRAGMA page_count");
    const std::int64_t pageSize = PragmaValue(db, "PRAGMA page_size");
    sqlite3_file* file = nullptr;
    sqlite3_int64 size = -1;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
        file != nullptr && file->pMethods != nullptr) {
        file->pMethods->xFileSize(file, &size);
    }
    if (pageCount <= 0 || pageSize <= 0 || size != pageCount * pageSize) {
        error = "the backup is not whole: " + path;
        return false;
    }
    CSqliteStatement check(db, "PRAGMA quick_check");
    if (check.Step() != SQLITE_ROW || check.Text(0) != "ok" || check.Step() != SQLITE_DONE) {
        error = "the backup is damaged: " + path;
        return false;
    }
    const auto dataName = LogicalName(db, kDataFileId);
    const auto logName = LogicalName(db, kLogFileId);
    if (!dataName || !logName) {
        error = "the backup has no file list: " + path;
        return false;
    }
    m_dataName = *dataName;
    m_logName = *logName;
    return true;
}

bool CBackupImage::CopyTo(CDurableFile& target, std::string& error) {
    return CopyMainFile(m_db.Get(), target, error);
}

}  // namespace ledgerhub::provider
