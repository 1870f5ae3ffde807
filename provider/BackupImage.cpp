#include "provider/BackupImage.h"

#include <filesystem>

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

bool CBackupImage::Open(const std::string& path, ImageCheck when, std::string& error) {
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
    if (!Check(path, when, error)) return false;
    const auto dataName = LogicalName(m_db.Get(), kDataFileId);
    const auto logName = LogicalName(m_db.Get(), kLogFileId);
    if (!dataName || !logName) {
        error = "the backup has no file list: " + path;
        return false;
    }
    m_dataName = *dataName;
    m_logName = *logName;
    return true;
}

bool CBackupImage::Check(const std::string& path, ImageCheck when, std::string& error) {
    sqlite3* db = m_db.Get();
    const std::int64_t pageCount = PragmaValue(db, "PRAGMA page_count");
    const std::int64_t pageSize = PragmaValue(db, "PRAGMA page_size");
    sqlite3_file* file = MainFileOf(db);
    sqlite3_int64 size = -1;
    if (file != nullptr) file->pMethods->xFileSize(file, &size);
    m_imageBytes = pageCount * pageSize;
    if (pageCount <= 0 || pageSize <= 0 ||
        (size != m_imageBytes &&
         size != m_imageBytes + static_cast<std::int64_t>(kImageTrailerBytes))) {
        error = "the backup is not whole: " + path;
        return false;
    }
    if (size == m_imageBytes) {
        // Written before backups carried a checksum: the structure is all there is to check.
        CSqliteStatement check(db, "PRAGMA quick_check");
        if (check.Step() == SQLITE_ROW && check.Text(0) == "ok" && check.Step() == SQLITE_DONE)
            return true;
        error = "the backup is damaged: " + path;
        return false;
    }
    ImageTrailer trailer{};
    if (file->pMethods->xRead(file, trailer.data(), static_cast<int>(trailer.size()),
                              m_imageBytes) != SQLITE_OK ||
        !(m_checksum = ReadImageTrailer(trailer, static_cast<std::uint64_t>(m_imageBytes)))) {
        error = "the backup is not whole: " + path;
        return false;
    }
    if (when == ImageCheck::OnCopy) return true;
    CImageChecksum checksum;
    if (!ReadMainFile(file, m_imageBytes, checksum, nullptr, error) ||
        checksum.Value() != *m_checksum) {
        error = "the backup is damaged: " + path;
        return false;
    }
    return true;
}

bool CBackupImage::ListFiles(const RowSink& sink, std::string& error) {
    CSqliteStatement files(m_db.Get(),
                           "SELECT name AS LogicalName, filename AS PhysicalName, "
                           "CASE fileid WHEN ?1 THEN 'D' ELSE 'L' END AS Type "
                           "FROM sysfiles ORDER BY fileid");
    files.Bind(1, std::int64_t{kDataFileId});
    int step = SQLITE_ROW;
    while ((step = files.Step()) == SQLITE_ROW) {
        if (sink && !sink(files.Get())) break;
    }
    if (step == SQLITE_ROW || step == SQLITE_DONE) return true;
    error = "cannot read the backup's file list";
    return false;
}

bool CBackupImage::ListHeader(const RowSink& sink, std::string& error) {
    // A plain image records neither its source's name nor its times: its data file's logical
    // name is the database's at the backup, and SQL Server reports an uncompressed backup's
    // stored size as its size.
    CSqliteStatement header(m_db.Get(),
                            "SELECT ?1 AS DatabaseName, 1 AS BackupType, 0 AS Compressed, "
                            "1 AS Position, ?2 AS BackupSize, ?2 AS CompressedBackupSize, "
                            "NULL AS BackupStartDate, NULL AS BackupFinishDate");
    header.Bind(1, m_dataName).Bind(2, m_imageBytes);
    const int step = header.Step();
    if (step == SQLITE_ROW) {
        if (sink) sink(header.Get());
        return true;
    }
    error = "cannot describe the backup";
    return false;
}

bool CBackupImage::CopyTo(CDurableFile& target, std::string& error) {
    sqlite3_file* file = MainFileOf(m_db.Get());
    CImageChecksum checksum;
    if (file == nullptr) {
        error = "the backup is not open";
        return false;
    }
    if (!ReadMainFile(file, m_imageBytes, checksum, &target, error)) return false;
    // Checked here when Open left it to the copy; else it catches a change since Open.
    if (m_checksum && checksum.Value() != *m_checksum) {
        error = "the backup is damaged";
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
