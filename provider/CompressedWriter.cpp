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

struct ContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

struct Chunk {
    std::unique_ptr<std::uint8_t[]> pages;
    std::uint32_t length = 0;
    std::unique_ptr<std::uint8_t[]> frame;
    std::size_t frameLength = 0;  // or a zstd error code
};

}  // namespace

bool WriteSpan(CDurableFile& target, std::span<const std::uint8_t> bytes, std::int64_t offset) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kDurableWriteBytes);
        if (!target.Write(bytes.first(piece), offset)) return false;
        bytes = bytes.subspan(piece);
        offset += static_cast<std::int64_t>(piece);
    }
    return true;
}

bool WriteCompressedImage(sqlite3_file* source, std::int64_t imageBytes, std::uint32_t pageSize,
                          CompressedHeader& header, CDurableFile& target, std::string& error) {
    header.imageBytes = static_cast<std::uint64_t>(imageBytes);
    header.pageSize = pageSize;
    header.chunkBytes = kCompressedChunkBytes;
    // A local time always has the same length, so the header's length is known before the end.
    header.finishDate = header.startDate;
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
    std::vector<std::uint32_t> frameLengths;
    auto writeAt = static_cast<std::int64_t>(headerLength);
    {
        CChunkPipeline pipeline(kDepth);
        for (std::uint64_t index = 0; index < header.ChunkCount(); ++index) {
            auto chunk = std::make_shared<Chunk>();
            chunk->length = header.ChunkLength(index);
            chunk->pages = std::make_unique_for_overwrite<std::uint8_t[]>(chunk->length);
            const std::span<const std::uint8_t> pages(chunk->pages.get(), chunk->length);
            if (source->pMethods->xRead(source, chunk->pages.get(), static_cast<int>(chunk->length),
                                        static_cast<std::int64_t>(index) * header.chunkBytes) !=
                    SQLITE_OK ||
                !checksum.Update(pages)) {
                error = "cannot read the database file";
                return false;
            }
            auto compress = [chunk, &contexts](int worker) {
                const std::size_t bound = ZSTD_compressBound(chunk->length);
                chunk->frame = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
                chunk->frameLength =
                    ZSTD_compressCCtx(contexts[static_cast<std::size_t>(worker)].get(),
                                      chunk->frame.get(), bound, chunk->pages.get(),
                                      chunk->length, kLevel);
                chunk->pages.reset();
            };
            auto write = [chunk, &target, &writeAt, &frameLengths, &error, &written] {
                if (ZSTD_isError(chunk->frameLength)) {
                    error = std::string("cannot compress: ") +
                            ZSTD_getErrorName(chunk->frameLength);
                    return false;
                }
                if (!WriteSpan(target, {chunk->frame.get(), chunk->frameLength}, writeAt)) {
                    error = written;
                    return false;
                }
                writeAt += static_cast<std::int64_t>(chunk->frameLength);
                frameLengths.push_back(static_cast<std::uint32_t>(chunk->frameLength));
                return true;
            };
            if (!pipeline.Add(std::move(compress), std::move(write))) return false;
        }
        if (!pipeline.Drain()) return false;
    }
    header.bodyBytes = static_cast<std::uint64_t>(writeAt) - headerLength;
    header.pageChecksum = checksum.Value();
    const std::vector<std::uint8_t> index = EncodeIndex(frameLengths);
    CImageChecksum indexChecksum;
    indexChecksum.Update(index);
    header.indexChecksum = indexChecksum.Value();
    header.finishDate = LocalTimestamp();
    const std::vector<std::uint8_t> encoded = EncodeHeader(header);
    if (encoded.size() != headerLength || !WriteSpan(target, index, writeAt) ||
        !WriteSpan(target, encoded, 0)) {
        error = written;
        return false;
    }
    return true;
}

}  // namespace ledgerhub::provider
