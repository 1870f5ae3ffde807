#pragma once
// A backup file opened read-only for checking and copying: whole (its size matches its page
// count), readable (quick_check) and carrying its file list, whose logical names RESTORE ...
// MOVE must name. Used by one thread at a time.

#include <string>

#include "provider/DurableFile.h"
#include "provider/SqliteHandle.h"

namespace ledgerhub::provider {

class CBackupImage {
public:
    // False, with a reason, unless the file is a whole and readable backup.
    bool Open(const std::string& path, std::string& error);

    const std::string& DataName() const { return m_dataName; }
    const std::string& LogName() const { return m_logName; }

    bool CopyTo(CDurableFile& target, std::string& error);

private:
    CSqliteDb m_db;
    std::string m_dataName;
    std::string m_logName;
};

}  // namespace ledgerhub::provider
