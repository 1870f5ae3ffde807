#pragma once
// A backup file opened read-only for checking and copying, plain or compressed: whole (a plain
// file's size matches its page count, plus the checksum trailer when it has one; a compressed
// file's header and frame index match its length), unchanged (its checksum, or quick_check for
// a plain file without one) and carrying its file list, whose logical names RESTORE ... MOVE
// must name. Used by one thread at a time.

#include <cstdint>
#include <optional>
#include <string>

#include "provider/CompressedReader.h"
#include "provider/DurableFile.h"
#include "provider/SqliteHandle.h"
#include "provider/StatementRunner.h"

namespace ledgerhub::provider {

enum class ImageCheck {
    Now,     // read the whole file before Open returns
    OnCopy,  // a file with a checksum is read once, by CopyTo, which fails on a mismatch
};

class CBackupImage {
public:
    // False, with a reason, unless the file is a whole and readable backup (as far as the check
    // asked for has read it).
    bool Open(const std::string& path, ImageCheck when, std::string& error);

    // The database pages' length.
    std::int64_t ImageBytes() const { return m_imageBytes; }

    const std::string& DataName() const { return m_dataName; }
    const std::string& LogName() const { return m_logName; }

    // Copies the database pages, without the trailer; false when they no longer match it.
    bool CopyTo(CDurableFile& target, std::string& error);

    // The file list as rows of (LogicalName, PhysicalName, Type); sink may be empty.
    bool ListFiles(const RowSink& sink, std::string& error);
    // One row: what the backup holds and how it is stored (RESTORE HEADERONLY's columns).
    bool ListHeader(const RowSink& sink, std::string& error);

private:
    bool OpenPlain(const std::string& path, ImageCheck when, std::string& error);
    bool OpenCompressed(const std::string& path, ImageCheck when, std::string& error);
    bool Check(const std::string& path, ImageCheck when, std::string& error);

    // A plain image itself; for a compressed one, a database in memory that makes its rows.
    CSqliteDb m_db;
    std::optional<CCompressedReader> m_compressed;
    std::int64_t m_imageBytes = 0;
    std::optional<std::uint64_t> m_checksum;  // from the trailer, when the file has one
    std::string m_dataName;
    std::string m_logName;
};

}  // namespace ledgerhub::provider
