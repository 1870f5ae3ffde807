#pragma once
// Copies a database's main file through SQLite's own file handle. Reading
// through SQLite rather than opening the file again matters: closing a second descriptor of the
// file would drop every POSIX lock SQLite holds on it in this process.

#include <sqlite3.h>

#include <cstddef>
#include <string>

#include "provider/DurableFile.h"

namespace ledgerhub::provider {

inline constexpr std::size_t kCopyChunkBytes = kDurableWriteBytes;

// The caller keeps the file from changing: a read transaction, or an immutable file.
bool CopyMainFile(sqlite3* db, CDurableFile& target, std::string& error);

}  // namespace ledgerhub::provider
