#pragma once
// Writes a database's pages as a compressed backup (CompressedLayout.h): two threads of a
// pipeline compress the chunks while the calling thread reads, sums and writes them in order.
// Safe to call from any thread; one call works on one target.

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "provider/CompressedLayout.h"
#include "provider/DurableFile.h"

namespace ledgerhub::provider {

// Reads the source's first imageBytes (the caller keeps them from changing) into a new target.
// header comes with its texts but the finish date; the rest is filled in here.
bool WriteCompressedImage(sqlite3_file* source, std::int64_t imageBytes, std::uint32_t pageSize,
                          CompressedHeader& header, CDurableFile& target, std::string& error);

// Writes bytes of any length at offset, in the pieces the target takes.
bool WriteSpan(CDurableFile& target, std::span<const std::uint8_t> bytes, std::int64_t offset);

}  // namespace ledgerhub::provider
