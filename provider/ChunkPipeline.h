#pragma once
// Work on a file's chunks by two threads of the pipeline's own while the caller reads and writes
// in order: each chunk's work runs on a worker, and its finish runs on the caller's thread in
// the order the chunks were given. The workers start on the caller's thread and so inherit its
// priority: a background job's chunks stay in the background. Used by one thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ledgerhub::provider {

class CChunkPipeline {
public:
    static constexpr int kWorkers = 2;

    // Work gets the index of the worker running it (0 or 1), for state kept per worker.
    using Work = std::function<void(int worker)>;
    // False stops the pipeline: no later finish runs.
    using Finish = std::function<bool()>;

    // At most `depth` chunks are given and not yet finished at once, which bounds the memory:
    // depth + 1 buffers used in turn (chunk i takes buffer i % (depth + 1)) hold every chunk in
    // hand and the one being prepared.
    explicit CChunkPipeline(std::size_t depth);
    // Waits for the work in hand; finishes that were not run are not run.
    ~CChunkPipeline();
    CChunkPipeline(const CChunkPipeline&) = delete;
    CChunkPipeline& operator=(const CChunkPipeline&) = delete;

    // Queues a chunk; first runs the finishes of the oldest chunks until there is room. False
    // once a finish has failed.
    bool Add(Work work, Finish finish);
    // Runs every remaining finish; false when one failed.
    bool Drain();

private:
    struct Chunk {
        Work work;
        Finish finish;
        bool started = false;
        bool done = false;
    };

    void RunWorker(int worker);
    bool FinishOldest();

    std::size_t m_depth;
    std::mutex m_mutex;  // guards the queue and the flags
    std::condition_variable m_workReady;
    std::condition_variable m_chunkDone;
    std::deque<Chunk> m_chunks;  // oldest first; removed once finished
    bool m_stopping = false;
    bool m_failed = false;
    std::vector<std::thread> m_workers;
};

}  // namespace ledgerhub::provider
