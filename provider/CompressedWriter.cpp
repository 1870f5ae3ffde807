/*
 * Compresses a database image into a file of header, frames and index, reading the image once.
 * WriteCompressedImage reads and sums the chunks in order, workers run Compress on them, and the
 * write step appends each result and records its length and form. The header holds totals known
 * only at the end, so its space is skipped at first and filled last. CCompressedReader writes its
 * pages through WriteSpan too.
 */
#include "provider/CompressedWriter.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "provider/ChunkPipeline.h"
#include "provider/ImageChecksum.h"
#include "provider/LocalTimestamp.h"

namespace ledgerhub::provider {

namespace {

// zstd's fastest level: store data compresses to about a quarter at it, and the disk, not the
// level, is what a shop PC waits for.
constexpr int kLevel = 1;
// Chunks in hand at once: enough to keep both workers and the disk busy.
constexpr std::size_t kDepth = 4;
// A chunk whose first 64 KiB would not shrink by an eighth is stored as it is: compressed blobs,
// and pages of them, cost a full compression and decompression each for a few per cent.
constexpr std::size_t kSampleBytes = std::size_t{64} << 10;
// For a full sample of 65536 bytes, a result above 57344 makes the chunk raw.
constexpr std::size_t kSampleShrinks = 875;  // per mille

struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// One of the buffers used in turn.
struct Slot {
    std::unique_ptr<std::uint8_t[]> pages;
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t[]> frame;
    std::size_t frameBound = 0;
    std::size_t frameLength = 0;  // or a zstd error code
    bool raw = false;
};

// Both passes write to the same frame buffer, the full one over the sample's. A failed sample does
// not make the chunk raw: the full pass still runs, and an error code from it reaches the write
// step in frameLength.
void Compress(Slot& slot, ZSTD_CCtx* context) {
    const std::size_t sample = std::min<std::size_t>(slot.length, kSampleBytes);
    const std::size_t sampled = ZSTD_compressCCtx(context, slot.frame.get(), slot.frameBound,
                                                  slot.pages.get(), sample, kLevel);
    slot.raw = !ZSTD_isError(sampled) && sampled * 1000 > sample * kSampleShrinks;
    // frameLength may still be an earlier chunk's here, so raw has to be looked at before it.
    if (slot.raw) return;
    slot.frameLength = ZSTD_compressCCtx(context, slot.frame.get(), slot.frameBound,
                                         slot.pages.get(), slot.length, kLevel);
    // The sample shrank but the whole chunk did not; an equal length is stored raw too, which
    // spares the decompression.
    slot.raw = !ZSTD_isError(slot.frameLength) && slot.frameLength >= slot.length;
}

}  // namespace

// Writes pieces of at most kDurableWriteBytes each. An empty span succeeds without a write; after
// a failure the earlier pieces stay written.
bool WriteSpan(CDurableFile& target, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kDurableWriteBytes);
        if (!target.Write(bytes.first(piece), offset)) return false;
        bytes = bytes.subspan(piece);
        offset += static_cast<std::int64_t>(piece);
    }
    return true;
}

// imageBytes must be a positive multiple of pageSize, or DecodeHeader will refuse the result. The
// caller fills in the names, paths and start date; the other fields are set here. After false the
// target may hold a partial file.
bool WriteCompressedImage(sqlite3_file* source, std::int64_t imageBytes, std::uint32_t pageSize,
                          CompressedHeader& header, CDurableFile& target, std::string& error) {
    header.imageBytes = static_cast<std::uint64_t>(imageBytes);
    header.pageSize = pageSize;
    header.chunkBytes = kCompressedChunkBytes;
    // A local time always has the same length, so the header's length is known before the end.
    header.finishDate = header.startDate;
    // A trial encoding for its length alone: the numbers not yet known have fixed widths, so they
    // cannot change it.
    const std::size_t headerLength = EncodeHeader(header).size();
    if (headerLength == 0) {
        error = "the database's file names are too long to record";
        return false;
    }
    std::array<std::unique_ptr<ZSTD_CCtx, ContextFree>, CChunkPipeline::kWorkers> contexts;
    for (auto& context : contexts) {
        context.reset(ZSTD_createCCtx());
        if (!context) {
            error = "out of memory";
            return false;
        }
    }
    const std::string written = "cannot write " + target.TemporaryPath();
    CImageChecksum checksum;
    std::vector<StoredChunk> chunks;
    auto writeAt = static_cast<std::int64_t>(headerLength);
    std::vector<Slot> slots(kDepth + 1);
    for (Slot& slot : slots) {
        slot.pages = std::make_unique_for_overwrite<std::uint8_t[]>(header.chunkBytes);
        slot.frameBound = ZSTD_compressBound(header.chunkBytes);
        slot.frame = std::make_unique_for_overwrite<std::uint8_t[]>(slot.frameBound);
    }
    {
        CChunkPipeline pipeline(kDepth);
        for (std::uint64_t index = 0; index < header.ChunkCount(); ++index) {
            Slot* slot = &slots[index % slots.size()];
            slot->length = header.ChunkLength(index);
            const std::span<const std::uint8_t> pages(slot->pages.get(), slot->length);
            // SQLite's xRead reports a short read as an error, so a file shorter than imageBytes
            // fails here. The sum is over the uncompressed pages in order, as ReadPages takes it.
            if (source->pMethods->xRead(source, slot->pages.get(), static_cast<int>(slot->length),
                                        static_cast<std::int64_t>(index) * header.chunkBytes) !=
                    SQLITE_OK ||
                !checksum.Update(pages)) {
                error = "cannot read the database file";
                return false;
            }
            auto compress = [slot, &contexts](int worker) {
                Compress(*slot, contexts[static_cast<std::size_t>(worker)].get());
            };
            // Runs in chunk order on the calling thread, so writeAt and chunks need no lock and
            // the index lists the chunks as they follow in the image.
            auto write = [slot, &target, &writeAt, &chunks, &error, &written] {
                if (!slot->raw && ZSTD_isError(slot->frameLength)) {
                    error = std::string("cannot compress: ") + ZSTD_getErrorName(slot->frameLength);
                    return false;
                }
                const std::span<const std::uint8_t> stored =
                    slot->raw ? std::span<const std::uint8_t>(slot->pages.get(), slot->length)
                              : std::span<const std::uint8_t>(slot->frame.get(), slot->frameLength);
                if (!WriteSpan(target, stored, writeAt)) {
                    error = written;
                    return false;
                }
                writeAt += static_cast<std::int64_t>(stored.size());
                chunks.push_back({static_cast<std::uint32_t>(stored.size()), slot->raw});
                return true;
            };
            if (!pipeline.Add(std::move(compress), std::move(write))) return false;
        }
        if (!pipeline.Drain()) return false;
    }
    header.bodyBytes = static_cast<std::uint64_t>(writeAt) - headerLength;
    header.pageChecksum = checksum.Value();
    const std::vector<std::uint8_t> index = EncodeIndex(chunks);
    CImageChecksum indexChecksum;
    indexChecksum.Update(index);
    header.indexChecksum = indexChecksum.Value();
    header.finishDate = LocalTimestamp();
    const std::vector<std::uint8_t> encoded = EncodeHeader(header);
    // A header of another length would overlap the first frame or leave a gap before it. It goes
    // in after the index, when what it describes has been written.
    if (encoded.size() != headerLength || !WriteSpan(target, index, writeAt) ||
        !WriteSpan(target, encoded, 0)) {
        error = written;
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
