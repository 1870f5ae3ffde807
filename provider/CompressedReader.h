#pragma once
// Reads a compressed backup (CompressedLayout.h): its header and frame index at once, its pages
// only when asked, decompressed by the two threads of a pipeline while the calling thread reads
// the file and sums and writes the pages in order. Used by one thread at a time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "provider/CompressedLayout.h"
#include "provider/DurableFile.h"

namespace ledgerhub::provider {

// The file starts as a compressed backup does; it may still be damaged.
bool LooksCompressed(const std::string& path);

class CCompressedReader {
public:
    // False, with a reason, unless the header and the index are whole and the file's length is
    // exactly theirs and the frames'.
    bool Open(const std::string& path, std::string& error);

    const CompressedHeader& Header() const { return m_header; }
    std::uint64_t FileBytes() const { return m_fileBytes; }

    // Decompresses the pages in order, into the target at their offsets when there is one.
    // False when a frame does not decompress to exactly its chunk, the first page is not a
    // database header of the image's page size and length, or the pages do not match the
    // header's checksum. No frame can make it hold more than one chunk per worker.
    bool ReadPages(CDurableFile* target, std::string& error);

private:
    struct FileClose {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t length);

    std::unique_ptr<std::FILE, FileClose> m_file;
    std::string m_path;
    CompressedHeader m_header;
    std::size_t m_headerBytes = 0;
    std::vector<StoredChunk> m_chunks;
    std::uint64_t m_fileBytes = 0;
};

}  // namespace ledgerhub::provider
