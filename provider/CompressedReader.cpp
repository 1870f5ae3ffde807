/*
 * Opens a compressed backup and checks it in stages: header, file length, frame index, then pages.
 * Open must succeed before ReadPages, which finds the frames by what Open stored. ReadPages reads
 * each frame on the calling thread, a worker runs Decompress on its slot, and the take step, back
 * on the calling thread in chunk order, checks, sums and writes the pages. A slot carries one
 * chunk through these steps and is used again once that chunk is finished.
 */
#include "provider/CompressedReader.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "provider/ChunkPipeline.h"
#include "provider/CompressedWriter.h"
#include "provider/ImageChecksum.h"

namespace ledgerhub::provider {

namespace {

constexpr std::size_t kDepth = 4;
constexpr std::size_t kStartBytes = 16;

struct ContextFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// One of the buffers used in turn.
struct Slot {
    std::vector<std::uint8_t> frame;  // grows to the longest frame read
    StoredChunk stored;
    std::unique_ptr<std::uint8_t[]> pages;
    std::uint32_t length = 0;
    bool whole = false;  // exactly one frame, of exactly the chunk's length
};

// SQLite stores its header's numbers big-endian, unlike the backup's own header; width is at most
// 4.
std::uint32_t BigEndian(const std::uint8_t* bytes, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

// What the first page says of the database: SQLite's header, its page size, and its page count
// where the header vouches for it (its change counter matches the version it was written with).
bool DatabaseHeaderFits(std::span<const std::uint8_t> first, const CompressedHeader& header) {
    static constexpr char kSqliteMagic[] = "SQLite format 3";
    // sizeof counts the closing zero, so the comparison covers the full 16 bytes of SQLite's
    // magic.
    if (first.size() < 100 || std::memcmp(first.data(), kSqliteMagic, sizeof(kSqliteMagic)) != 0)
        return false;
    // 65536 does not fit in two bytes, so SQLite stores it as 1.
    const std::uint32_t pageSize = BigEndian(first.data() + 16, 2);
    if ((pageSize == 1 ? 65536 : pageSize) != header.pageSize) return false;
    const bool countValid = BigEndian(first.data() + 24, 4) == BigEndian(first.data() + 92, 4);
    // Without a valid count the image's length is not compared here. With one, 256 pages of 4096
    // bytes need an image of 1048576.
    return !countValid ||
           std::uint64_t{BigEndian(first.data() + 28, 4)} * header.pageSize == header.imageBytes;
}

void Decompress(Slot& slot, ZSTD_DCtx* context) {
    // A raw chunk was read into its pages as it is.
    slot.whole = slot.stored.raw;
    if (slot.whole) return;
    const std::uint8_t* frame = slot.frame.data();
    const std::uint32_t frameLength = slot.stored.length;
    // One frame exactly: zstd would also decompress frames placed one after another.
    if (ZSTD_findFrameCompressedSize(frame, frameLength) != frameLength) return;
    // The output is the chunk's size: a frame claiming more fails instead of growing.
    const std::size_t length =
        ZSTD_decompressDCtx(context, slot.pages.get(), slot.length, frame, frameLength);
    // A frame that gives less would leave bytes of an earlier chunk at the buffer's end, so a
    // short result is not whole either.
    slot.whole = !ZSTD_isError(length) && length == slot.length;
}

}  // namespace

bool LooksCompressed(const std::string& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rbe"),
                                                            &std::fclose);
    std::array<std::uint8_t, kCompressedMagic.size()> start{};
    return file && std::fread(start.data(), 1, start.size(), file.get()) == start.size() &&
           start == kCompressedMagic;
}

// Moves the file's one position, so calls must not overlap; ReadPages reads on the calling thread
// alone. A short read counts as a failure.
bool CCompressedReader::ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t length) {
    return fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(bytes, 1, length, m_file.get()) == length;
}

bool CCompressedReader::Open(const std::string& path, std::string& error) {
    m_path = path;
    m_file.reset(std::fopen(path.c_str(), "rbe"));
    if (!m_file || fseeko(m_file.get(), 0, SEEK_END) != 0) {
        error = "cannot open " + path;
        return false;
    }
    m_fileBytes = static_cast<std::uint64_t>(ftello(m_file.get()));
    const std::string notWhole = "the backup is not whole: " + path;
    std::array<std::uint8_t, kStartBytes> start{};
    // The first 16 bytes give only the header's length; the whole header is read from the start
    // again once that length is known to fit the file.
    const auto headerBytes =
        ReadAt(0, start.data(), start.size()) ? HeaderLength(start) : std::optional<std::size_t>();
    if (!headerBytes || *headerBytes > m_fileBytes) {
        error = notWhole;
        return false;
    }
    m_headerBytes = *headerBytes;
    std::vector<std::uint8_t> headerData(m_headerBytes);
    std::optional<CompressedHeader> header;
    if (!ReadAt(0, headerData.data(), headerData.size()) || !(header = DecodeHeader(headerData))) {
        error = "the backup's header is damaged: " + path;
        return false;
    }
    m_header = std::move(*header);
    // Each step is bounded by the file's own length, so no sum can overflow.
    const std::uint64_t afterHeader = m_fileBytes - m_headerBytes;
    // What follows the header must be the frames and the index to the byte, so a file that was cut
    // off or added to is refused. The first test keeps the subtraction in the second from
    // wrapping.
    if (m_header.bodyBytes > afterHeader ||
        afterHeader - m_header.bodyBytes != IndexLength(m_header.ChunkCount())) {
        error = notWhole;
        return false;
    }
    std::vector<std::uint8_t> index(afterHeader - m_header.bodyBytes);
    std::optional<std::vector<StoredChunk>> chunks;
    if (!ReadAt(m_headerBytes + m_header.bodyBytes, index.data(), index.size()) ||
        !(chunks = DecodeIndex(index, m_header))) {
        error = notWhole;
        return false;
    }
    m_chunks = std::move(*chunks);
    return true;
}

// With no target this only verifies. Pages are written before the final checksum is compared, so
// after false the target may hold some or all of them and is not to be kept.
bool CCompressedReader::ReadPages(CDurableFile* target, std::string& error) {
    // One context a worker, since a zstd context cannot serve two threads at once. Contexts and
    // slots are declared before the pipeline, whose destructor joins the workers still using them
    // on an early return.
    std::array<std::unique_ptr<ZSTD_DCtx, ContextFree>, CChunkPipeline::kWorkers> contexts;
    for (auto& context : contexts) {
        context.reset(ZSTD_createDCtx());
        if (!context) {
            error = "out of memory";
            return false;
        }
    }
    const std::string damaged = "the backup is damaged: " + m_path;
    CImageChecksum checksum;
    std::uint64_t pagesAt = 0;
    bool readFailed = false;
    std::vector<Slot> slots(kDepth + 1);
    for (Slot& slot : slots)
        slot.pages = std::make_unique_for_overwrite<std::uint8_t[]>(m_header.chunkBytes);
    {
        CChunkPipeline pipeline(kDepth);
        std::uint64_t frameAt = m_headerBytes;
        for (std::uint64_t index = 0; index < m_chunks.size(); ++index) {
            // Five slots serve at most four queued chunks: Add for chunk 4 returns only after
            // chunk 0 is finished, so chunk 5 can take slot 0.
            Slot* slot = &slots[index % slots.size()];
            slot->stored = m_chunks[index];
            slot->length = m_header.ChunkLength(index);
            // The index bounds each frame by what one chunk can compress to.
            if (!slot->stored.raw && slot->frame.size() < slot->stored.length)
                slot->frame.resize(slot->stored.length);
            if (!ReadAt(frameAt, slot->stored.raw ? slot->pages.get() : slot->frame.data(),
                        slot->stored.length)) {
                readFailed = true;
                break;
            }
            frameAt += slot->stored.length;
            auto decompress = [slot, &contexts](int worker) {
                Decompress(*slot, contexts[static_cast<std::size_t>(worker)].get());
            };
            // Runs on the calling thread, so checksum, pagesAt and error need no lock.
            auto take = [this, slot, target, &checksum, &pagesAt, &error, &damaged] {
                if (!slot->whole) {
                    error = damaged;
                    return false;
                }
                const std::span<const std::uint8_t> pages(slot->pages.get(), slot->length);
                // Only the first chunk holds the database header, and it is checked before
                // anything is written.
                if ((pagesAt == 0 && !DatabaseHeaderFits(pages, m_header)) ||
                    !checksum.Update(pages)) {
                    error = damaged;
                    return false;
                }
                if (target != nullptr &&
                    !WriteSpan(*target, pages, static_cast<std::int64_t>(pagesAt))) {
                    error = "cannot write " + target->TemporaryPath();
                    return false;
                }
                pagesAt += slot->length;
                return true;
            };
            // The take step that failed has already set the error; the same holds for Drain below.
            if (!pipeline.Add(std::move(decompress), std::move(take))) return false;
        }
        if (readFailed) {
            error = "cannot read " + m_path;
            return false;
        }
        if (!pipeline.Drain()) return false;
    }
    if (checksum.Value() != m_header.pageChecksum) {
        error = damaged;
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
