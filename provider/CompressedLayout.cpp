/*
 * Turns a compressed backup's header and frame index into bytes and back, refusing bytes that do
 * not fit. A reader gives the first 16 bytes to HeaderLength, the whole header to DecodeHeader and
 * then the index to DecodeIndex, which needs the decoded header's count, checksum and body length.
 * A writer encodes the index first, because the header records its checksum. CWriter and CReader
 * handle the little-endian fields, and Texts fixes the order of the strings for both directions.
 */
#include "provider/CompressedLayout.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <limits>

#include "provider/ImageChecksum.h"

namespace ledgerhub::provider {

namespace {

constexpr std::uint32_t kVersion = 1;
// The magic takes 8 bytes, length and version 4 each, image length 8, page and chunk size 4 each,
// body length 8 and the three checksums 8 each: 64 in all, where the texts start.
constexpr std::size_t kFixedBytes = 64;
// Paths and names are short; a header this long is damage, not a backup.
constexpr std::size_t kMaxHeaderBytes = std::size_t{1} << 20;
constexpr std::uint32_t kMinChunkBytes = std::uint32_t{64} << 10;
constexpr std::uint32_t kMaxChunkBytes = std::uint32_t{16} << 20;
constexpr std::uint32_t kMinPageSize = 512;
constexpr std::uint32_t kMaxPageSize = 65536;
// The header's own checksum is the last of the fixed fields, 64 - 8 = 56; a change to the fields
// before it must change this too.
constexpr std::size_t kChecksumOffset = 56;
// In an index entry: the chunk is stored as it is.
constexpr std::uint32_t kRawFlag = std::uint32_t{1} << 31;

// Rounds up to whole checksum blocks: with a block of 32, 33 bytes become 64, 64 stay 64 and 0
// stays 0.
std::size_t Padded(std::size_t bytes) {
    return (bytes + CImageChecksum::kBlockBytes - 1) / CImageChecksum::kBlockBytes *
           CImageChecksum::kBlockBytes;
}

class CWriter {
public:
    explicit CWriter(std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    void Number(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void Text(const std::string& text) {
        Number(text.size(), 2);
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }

private:
    std::vector<std::uint8_t>& m_bytes;
};

class CReader {
public:
    explicit CReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::optional<std::uint64_t> Number(int width) {
        // m_at never passes the end, so the subtraction cannot wrap; a failed read leaves m_at
        // where it was.
        if (m_bytes.size() - m_at < static_cast<std::size_t>(width)) return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) value |= std::uint64_t{m_bytes[m_at + i]} << (8 * i);
        m_at += static_cast<std::size_t>(width);
        return value;
    }
    bool Text(std::string& text) {
        const auto length = Number(2);
        if (!length || m_bytes.size() - m_at < *length) return false;
        text.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                    m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + *length));
        m_at += *length;
        return true;
    }
    std::size_t At() const { return m_at; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

std::uint64_t ChecksumOf(std::span<const std::uint8_t> padded) {
    CImageChecksum checksum;
    checksum.Update(padded);
    return checksum.Value();
}

// The texts in their order in the file; Header is CompressedHeader, const or not.
template <typename Header>
auto Texts(Header& header) {
    return std::array{&header.databaseName, &header.dataName,  &header.dataPath,  &header.logName,
                      &header.logPath,      &header.startDate, &header.finishDate};
}

}  // namespace

std::uint32_t CompressedHeader::ChunkLength(std::uint64_t chunk) const {
    // The chunk must be below ChunkCount(), or the subtraction wraps. With 2.5 MiB in chunks of 1
    // MiB, chunk 2 starts at 2 MiB and gets the 0.5 MiB left.
    const std::uint64_t start = chunk * chunkBytes;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkBytes, imageBytes - start));
}

std::vector<std::uint8_t> EncodeHeader(const CompressedHeader& header) {
    std::vector<std::uint8_t> bytes(kCompressedMagic.begin(), kCompressedMagic.end());
    CWriter out(bytes);
    out.Number(0, 4);  // the length, filled in below
    out.Number(kVersion, 4);
    out.Number(header.imageBytes, 8);
    out.Number(header.pageSize, 4);
    out.Number(header.chunkBytes, 4);
    out.Number(header.bodyBytes, 8);
    out.Number(header.pageChecksum, 8);
    out.Number(header.indexChecksum, 8);
    out.Number(0, 8);  // the header's own checksum, taken with these bytes zero
    for (const std::string* text : Texts(header)) {
        if (text->size() > std::numeric_limits<std::uint16_t>::max()) return {};
        out.Text(*text);
    }
    bytes.resize(Padded(bytes.size()));
    if (bytes.size() > kMaxHeaderBytes) return {};
    const auto length = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    // Taken once the length is in place, so that it covers the length too. DecodeHeader zeroes the
    // checksum's bytes again before it sums.
    const std::uint64_t checksum = ChecksumOf(bytes);
    for (int i = 0; i < 8; ++i)
        bytes[kChecksumOffset + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    return bytes;
}

std::optional<std::size_t> HeaderLength(std::span<const std::uint8_t> start) {
    if (start.size() < 16 ||
        !std::equal(kCompressedMagic.begin(), kCompressedMagic.end(), start.begin()))
        return std::nullopt;
    CReader in(start.subspan(8));
    const auto length = in.Number(4);
    const auto version = in.Number(4);
    // Both numbers were read, as start has at least 16 bytes. The upper limit also bounds what a
    // caller allocates for the header before its checksum is known to match.
    if (version != kVersion || *length < kFixedBytes || *length > kMaxHeaderBytes ||
        *length % CImageChecksum::kBlockBytes != 0)
        return std::nullopt;
    return static_cast<std::size_t>(*length);
}

std::optional<CompressedHeader> DecodeHeader(std::span<const std::uint8_t> bytes) {
    // An absent length never equals the size, so this refuses a bad start as well as a span that
    // is not exactly one header.
    if (HeaderLength(bytes) != bytes.size()) return std::nullopt;
    std::vector<std::uint8_t> zeroed(bytes.begin(), bytes.end());
    std::fill_n(zeroed.begin() + kChecksumOffset, 8, std::uint8_t{0});
    CReader in(bytes.subspan(16));
    CompressedHeader header;
    const auto imageBytes = in.Number(8);
    const auto pageSize = in.Number(4);
    const auto chunkBytes = in.Number(4);
    const auto bodyBytes = in.Number(8);
    const auto pageChecksum = in.Number(8);
    const auto indexChecksum = in.Number(8);
    const auto checksum = in.Number(8);
    if (!checksum || *checksum != ChecksumOf(zeroed)) return std::nullopt;
    header.imageBytes = *imageBytes;
    header.pageSize = static_cast<std::uint32_t>(*pageSize);
    header.chunkBytes = static_cast<std::uint32_t>(*chunkBytes);
    header.bodyBytes = *bodyBytes;
    header.pageChecksum = *pageChecksum;
    header.indexChecksum = *indexChecksum;
    for (std::string* text : Texts(header)) {
        if (!in.Text(*text)) return std::nullopt;
    }
    // The chunk size is tested here before ChunkCount() divides by it. It must be a multiple of
    // 65536, so that no page of an allowed size spans two chunks. The reader began at byte 16,
    // hence the 16 in the last test, which refuses a header with blocks left over behind its
    // texts.
    const bool shapeFits =
        std::has_single_bit(header.pageSize) && header.pageSize >= kMinPageSize &&
        header.pageSize <= kMaxPageSize && header.chunkBytes >= kMinChunkBytes &&
        header.chunkBytes <= kMaxChunkBytes && header.chunkBytes % kMaxPageSize == 0 &&
        header.imageBytes > 0 && header.imageBytes % header.pageSize == 0 &&
        Padded(16 + in.At()) == bytes.size();
    // Each frame holds at least a few bytes, so the body bounds the count of frames and with
    // it what the image can claim; the index's own check then fixes the count exactly.
    if (!shapeFits || header.ChunkCount() > header.bodyBytes) return std::nullopt;
    return header;
}

std::size_t IndexLength(std::uint64_t frames) {
    // Four bytes a frame: 9 frames take 36 bytes, padded to 64.
    return Padded(static_cast<std::size_t>(frames) * sizeof(std::uint32_t));
}

std::vector<std::uint8_t> EncodeIndex(std::span<const StoredChunk> chunks) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(IndexLength(chunks.size()));
    CWriter out(bytes);
    // DecodeHeader allows chunks of at most 16 MiB, so a length leaves bit 31 free for the raw
    // flag: a raw chunk of 1 MiB becomes 0x80100000.
    for (const StoredChunk& chunk : chunks)
        out.Number(chunk.length | (chunk.raw ? kRawFlag : 0), 4);
    bytes.resize(IndexLength(chunks.size()));
    return bytes;
}

std::optional<std::vector<StoredChunk>> DecodeIndex(std::span<const std::uint8_t> bytes,
                                                    const CompressedHeader& header) {
    const std::uint64_t frames = header.ChunkCount();
    // The exact size ensures that the reads in the loop below find a value, and the checksum is
    // compared before an entry is used.
    if (bytes.size() != IndexLength(frames) || ChecksumOf(bytes) != header.indexChecksum)
        return std::nullopt;
    CReader in(bytes);
    std::vector<StoredChunk> chunks;
    chunks.reserve(static_cast<std::size_t>(frames));
    std::uint64_t total = 0;
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        const auto entry = static_cast<std::uint32_t>(*in.Number(4));
        const StoredChunk chunk{entry & ~kRawFlag, (entry & kRawFlag) != 0};
        const std::uint32_t pages = header.ChunkLength(frame);
        // A raw chunk has one possible length; a frame must not be empty or exceed zstd's worst
        // case for the chunk, so a reader can size its buffer by this length.
        if (chunk.raw ? chunk.length != pages
                      : chunk.length == 0 || chunk.length > ZSTD_compressBound(pages))
            return std::nullopt;
        chunks.push_back(chunk);
        total += chunk.length;
    }
    if (total != header.bodyBytes) return std::nullopt;
    return chunks;
}

}  // namespace ledgerhub::provider
