/*
 * Opens a backup in either of two forms, describes it as result rows and copies its pages out for
 * a restore. Open comes first: it picks the form and fills in the names and image size that the
 * other methods use. A plain image is itself the SQLite database behind m_db; for a compressed one
 * m_db is an empty in-memory database that only builds rows. With ImageCheck::OnCopy the full read
 * of the pages is left to CopyTo.
 */
#include "provider/BackupImage.h"

#include <filesystem>

#include "provider/DatabaseCopy.h"
#include "provider/StoreSchema.h"

namespace ledgerhub::provider {

namespace {

// -1 stands for no answer; Check refuses it along with 0.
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
    // The overload with an error code reports an unreadable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, fileError)) {
        error = "no backup file " + path;
        return false;
    }
    return LooksCompressed(path) ? OpenCompressed(path, when, error) : OpenPlain(path, when, error);
}

bool CBackupImage::OpenPlain(const std::string& path, ImageCheck when, std::string& error) {
    // Nobody writes a finished backup, so it is read without locks and without a journal.
    if (!m_db.Open(path, OpenMode::Immutable, {})) {
        error = "cannot open " + path;
        return false;
    }
    if (!Check(path, when, error)) return false;
    // Asked only after Check has accepted the file's size, so a cut-off file is reported as not
    // whole rather than as lacking a file list.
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

bool CBackupImage::OpenCompressed(const std::string& path, ImageCheck when, std::string& error) {
    // From here on m_compressed is set, and that alone sends ListFiles, ListHeader and CopyTo down
    // their compressed branches.
    CCompressedReader& image = m_compressed.emplace();
    // Without a target ReadPages only goes through the pages. With OnCopy that waits for CopyTo,
    // so Open needs no more than the header.
    if (!image.Open(path, error) || (when == ImageCheck::Now && !image.ReadPages(nullptr, error)))
        return false;
    if (!m_db.Open({}, OpenMode::Memory, {})) {
        error = "out of memory";
        return false;
    }
    m_imageBytes = static_cast<std::int64_t>(image.Header().imageBytes);
    m_dataName = image.Header().dataName;
    m_logName = image.Header().logName;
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
        // A sound database gives the single row "ok"; a further row or an error counts as damage.
        // m_checksum stays empty here, so CopyTo compares nothing for such an image.
        if (check.Step() == SQLITE_ROW && check.Text(0) == "ok" && check.Step() == SQLITE_DONE)
            return true;
        error = "the backup is damaged: " + path;
        return false;
    }
    ImageTrailer trailer{};
    // The trailer starts right after the last page. The checksum it holds is kept in m_checksum
    // even when the comparison is left to CopyTo.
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
    // A compressed image carries the list in its header; SQLite makes the rows all the same.
    CSqliteStatement files(m_db.Get(),
                           m_compressed ? "SELECT ?2 AS LogicalName, ?3 AS PhysicalName, 'D' AS "
                                          "Type UNION ALL SELECT ?4, ?5, 'L'"
                                        : "SELECT name AS LogicalName, filename AS PhysicalName, "
                                          "CASE fileid WHEN ?1 THEN 'D' ELSE 'L' END AS Type "
                                          "FROM sysfiles ORDER BY fileid");
    // The compressed query has no ?1, but SQLite numbers parameters up to the highest used, ?5, so
    // this binding is valid for both texts.
    files.Bind(1, std::int64_t{kDataFileId});
    if (m_compressed) {
        const CompressedHeader& header = m_compressed->Header();
        files.Bind(2, header.dataName)
            .Bind(3, header.dataPath)
            .Bind(4, header.logName)
            .Bind(5, header.logPath);
    }
    int step = SQLITE_ROW;
    while ((step = files.Step()) == SQLITE_ROW) {
        // A sink that returns false ends the listing early. step is then still SQLITE_ROW, which
        // counts as success below; only an error from SQLite makes the method fail.
        if (sink && !sink(files.Get())) break;
    }
    if (step == SQLITE_ROW || step == SQLITE_DONE) return true;
    error = "cannot read the backup's file list";
    return false;
}

bool CBackupImage::ListHeader(const RowSink& sink, std::string& error) {
    CSqliteStatement header(m_db.Get(),
                            "SELECT ?1 AS DatabaseName, 1 AS BackupType, ?2 AS Compressed, "
                            "1 AS Position, ?3 AS BackupSize, ?4 AS CompressedBackupSize, "
                            "?5 AS BackupStartDate, ?6 AS BackupFinishDate");
    if (m_compressed) {
        // BackupSize is the size of the unpacked pages, CompressedBackupSize that of the whole
        // file on disk.
        const CompressedHeader& image = m_compressed->Header();
        header.Bind(1, image.databaseName)
            .Bind(2, std::int64_t{1})
            .Bind(3, m_imageBytes)
            .Bind(4, static_cast<std::int64_t>(m_compressed->FileBytes()))
            .Bind(5, image.startDate)
            .Bind(6, image.finishDate);
    } else {
        // A plain image records neither its source's name nor its times: its data file's
        // logical name is the database's at the backup, and SQL Server reports an
        // uncompressed backup's stored size as its size.
        header.Bind(1, m_dataName)
            .Bind(2, std::int64_t{0})
            .Bind(3, m_imageBytes)
            .Bind(4, m_imageBytes)
            .BindNull(5)
            .BindNull(6);
    }
    if (header.Step() == SQLITE_ROW) {
        // There is just one row, so the sink's answer changes nothing.
        if (sink) sink(header.Get());
        return true;
    }
    error = "cannot describe the backup";
    return false;
}

bool CBackupImage::CopyTo(CDurableFile& target, std::string& error) {
    if (m_compressed) return m_compressed->ReadPages(&target, error);
    sqlite3_file* file = MainFileOf(m_db.Get());
    CImageChecksum checksum;
    if (file == nullptr) {
        error = "the backup is not open";
        return false;
    }
    // Reads m_imageBytes only, so a trailer is not copied into the database. The pages are in
    // target before the sums are compared; after a false return the caller must not publish it.
    if (!ReadMainFile(file, m_imageBytes, checksum, &target, error)) return false;
    // Checked here when Open left it to the copy; else it catches a change since Open.
    if (m_checksum && checksum.Value() != *m_checksum) {
        error = "the backup is damaged";
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
