#pragma once
// Reads a database's main file through SQLite's own file handle, for copying and checking.
// Reading through SQLite rather than opening the file again matters: closing a second
// descriptor of the file would drop every POSIX lock SQLite holds on it in this process.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "provider/DurableFile.h"
#include "provider/ImageChecksum.h"

namespace ledgerhub::provider {

inline constexpr std::size_t kCopyChunkBytes = kDurableWriteBytes;

// SQLite's handle of the database's main file; nullptr when it is not open.
sqlite3_file* MainFileOf(sqlite3* db);

// Reads the file's first `bytes` in order into the checksum and, when there is a target, writes
// them to it at the same offsets. The caller keeps the file from changing: a read transaction,
// or an immutable file.
bool ReadMainFile(sqlite3_file* source, std::int64_t bytes, CImageChecksum& checksum,
                  CDurableFile* target, std::string& error);

}  // namespace ledgerhub::provider
