/*
 * Hands queued work to worker threads and gives the results back in order. Add and Drain call
 * FinishOldest, which waits until the front chunk is done, takes it off the queue and runs its
 * finish on the calling thread. The mutex covers the queue and the chunks' flags; m_failed is
 * touched by the calling thread alone and, once set, stays set.
 */
#include "provider/ChunkPipeline.h"

#include <algorithm>

namespace ledgerhub::provider {

CChunkPipeline::CChunkPipeline(std::size_t depth) : m_depth(std::max<std::size_t>(depth, 1)) {
    for (int worker = 0; worker < kWorkers; ++worker)
        m_workers.emplace_back([this, worker] { RunWorker(worker); });
}

CChunkPipeline::~CChunkPipeline() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_workReady.notify_all();
    for (std::thread& worker : m_workers) worker.join();
}

void CChunkPipeline::RunWorker(int worker) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto next = m_chunks.end();
        m_workReady.wait(lock, [&] {
            next = std::find_if(m_chunks.begin(), m_chunks.end(),
                                [](const Chunk& chunk) { return !chunk.started; });
            return m_stopping || next != m_chunks.end();
        });
        // Stopping comes before waiting chunks, so work not yet started is dropped.
        if (m_stopping) return;
        next->started = true;
        // Deque elements keep their place while others are added or removed at the ends, and
        // this one is removed only once it is done.
        Chunk& chunk = *next;
        lock.unlock();
        chunk.work(worker);
        lock.lock();
        chunk.done = true;
        m_chunkDone.notify_all();
    }
}

// Needs a chunk in the queue: Add has one because the depth is at least 1, and Drain tests for it.
bool CChunkPipeline::FinishOldest() {
    Chunk oldest;
    {
        std::unique_lock lock(m_mutex);
        m_chunkDone.wait(lock, [&] { return m_chunks.front().done; });
        oldest = std::move(m_chunks.front());
        m_chunks.pop_front();
    }
    if (!oldest.finish()) m_failed = true;
    return !m_failed;
}

bool CChunkPipeline::Add(Work work, Finish finish) {
    while (!m_failed && m_chunks.size() >= m_depth) FinishOldest();
    if (m_failed) return false;
    {
        const std::lock_guard lock(m_mutex);
        m_chunks.push_back({std::move(work), std::move(finish)});
    }
    m_workReady.notify_one();
    return true;
}

bool CChunkPipeline::Drain() {
    while (!m_failed && !m_chunks.empty()) FinishOldest();
    return !m_failed;
}

}  // namespace ledgerhub::provider
