#pragma once
// The layout of a compressed backup. The database pages go in independent zstd frames of one
// chunk each (or as they are, for a chunk that would not shrink), so two threads compress and
// decompress them and no frame can decompress to more than its chunk. In front, a header: what the
// backup holds, its file list (so the list needs no decompression), the checksum of the pages and
// of the frame index. Behind the frames, the index: each frame's length. The file's length is the
// sum of the three, so a cut-off file is found before any frame is read. Numbers are little-endian;
// header and index are padded to 32 bytes, the checksum's block. Plain functions, safe on any
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ledgerhub::provider {

inline constexpr std::array<std::uint8_t, 8> kCompressedMagic = {'L', 'H', 'B', 'A',
                                                                 'K', 'Z', 'S', '1'};
inline constexpr std::uint32_t kCompressedChunkBytes = std::uint32_t{1} << 20;

struct CompressedHeader {
    std::uint64_t imageBytes = 0;  // the database pages' length
    std::uint32_t pageSize = 0;
    std::uint32_t chunkBytes = kCompressedChunkBytes;
    std::uint64_t bodyBytes = 0;  // the frames' length
    std::uint64_t pageChecksum = 0;
    std::uint64_t indexChecksum = 0;
    std::string databaseName;
    std::string dataName;  // the logical files and their paths, as sysfiles has them
    std::string dataPath;
    std::string logName;
    std::string logPath;
    std::string startDate;  // local "YYYY-MM-DD HH:MM:SS"
    std::string finishDate;

    std::uint64_t ChunkCount() const {
        return imageBytes / chunkBytes + (imageBytes % chunkBytes != 0 ? 1 : 0);
    }
    // The length of chunk i's pages: a whole chunk but for the last.
    std::uint32_t ChunkLength(std::uint64_t chunk) const;
};

// The header's bytes; its length depends only on the texts' lengths. Empty when a text is too
// long to record.
std::vector<std::uint8_t> EncodeHeader(const CompressedHeader& header);
// The header's length as its first 16 bytes give it; none when they are no such header's.
std::optional<std::size_t> HeaderLength(std::span<const std::uint8_t> start);
// The header a whole encoded header holds; none when it is damaged or describes no image
// this program writes (sizes out of range, a frame count that does not fit).
std::optional<CompressedHeader> DecodeHeader(std::span<const std::uint8_t> bytes);

// How one chunk is stored: a zstd frame, or its pages as they are where they would not shrink
// (compressed blobs), which saves both compressing and decompressing them.
struct StoredChunk {
    std::uint32_t length = 0;
    bool raw = false;
};

// The frame index: each chunk's stored length and form, padded.
std::vector<std::uint8_t> EncodeIndex(std::span<const StoredChunk> chunks);
std::size_t IndexLength(std::uint64_t frames);
// The chunks the index holds when it matches the header (count, checksum, lengths that add up
// to the body, that no frame of one chunk can exceed and that are the chunk's for a raw one);
// none otherwise.
std::optional<std::vector<StoredChunk>> DecodeIndex(std::span<const std::uint8_t> bytes,
                                                    const CompressedHeader& header);

}  // namespace ledgerhub::provider
