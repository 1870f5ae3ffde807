#pragma once
// A backup file opened read-only for checking and copying: whole (its size matches its page
// count, plus the checksum trailer when it has one), unchanged (its checksum, or quick_check for
// a file without one) and carrying its file list, whose logical names RESTORE ... MOVE must
// name. Used by one thread at a time.

#include <cstdint>
#include <optional>
#include <string>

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

    const std::string& DataName() const { return m_dataName; }
    const std::string& LogName() const { return m_logName; }

    // Copies the database pages, without the trailer; false when they no longer match it.
    bool CopyTo(CDurableFile& target, std::string& error);

    // The file list as rows of (LogicalName, PhysicalName, Type); sink may be empty.
    bool ListFiles(const RowSink& sink, std::string& error);
    // One row: what the backup holds and how it is stored (RESTORE HEADERONLY's columns).
    bool ListHeader(const RowSink& sink, std::string& error);

private:
    bool Check(const std::string& path, ImageCheck when, std::string& error);

    CSqliteDb m_db;
    std::int64_t m_imageBytes = 0;
    std::optional<std::uint64_t> m_checksum;  // from the trailer, when the file has one
    std::string m_dataName;
    std::string m_logName;
};

}  // namespace ledgerhub::provider
