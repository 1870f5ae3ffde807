#include "ledgerhub/jobs/SerialWorker.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

namespace ledgerhub::jobs {

namespace {

std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

struct Queued {
    TaskKey key;
    Job task;
};

}  // namespace

struct CSerialWorker::State {
    explicit State(std::size_t capacity) : capacity(capacity) {}

    const std::size_t capacity;
    mutable std::mutex mutex;
    std::deque<Queued> waiting;     // guarded by mutex
    bool running = false;           // guarded by mutex: a job drains the queue
    std::uint64_t busySinceMs = 0;  // guarded by mutex; 0: no task runs

    // Runs on the job's thread until the queue is empty.
    static void Drain(const std::shared_ptr<State>& state) {
        for (;;) {
            Job task([] {});
            {
                std::lock_guard lock(state->mutex);
                if (state->waiting.empty()) {
                    state->running = false;
                    state->busySinceMs = 0;
                    return;
                }
                task = std::move(state->waiting.front().task);
                state->waiting.pop_front();
                // Never 0, which says idle.
                state->busySinceMs = std::max<std::uint64_t>(SteadyMs(), 1);
            }
            try {
                task();
            } catch (...) {
                // A task reports its own failures; the ones behind it still run.
            }
        }
    }
};

CSerialWorker::CSerialWorker(JobLauncher launch, std::size_t capacity)
    : m_launch(std::move(launch)), m_state(std::make_shared<State>(capacity)) {}

CSerialWorker::Posted CSerialWorker::Post(TaskKey key, Job task) {
    {
        std::lock_guard lock(m_state->mutex);
        if (key != 0 && std::any_of(m_state->waiting.begin(), m_state->waiting.end(),
                                    [key](const Queued& queued) { return queued.key == key; }))
            return Posted::Merged;
        if (m_state->waiting.size() >= m_state->capacity) return Posted::Full;
        m_state->waiting.push_back({key, std::move(task)});
        if (m_state->running) return Posted::Queued;
        m_state->running = true;
    }
    if (m_launch([state = m_state] { State::Drain(state); })) return Posted::Queued;
    // Without a thread nothing would ever run what waits: it goes, this task with it.
    std::lock_guard lock(m_state->mutex);
    m_state->waiting.clear();
    m_state->running = false;
    return Posted::NoThread;
}

void CSerialWorker::Drop(TaskKey key) {
    if (key == 0) return;
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(m_state->mutex);
        auto& waiting = m_state->waiting;
        const auto first =
            std::stable_partition(waiting.begin(), waiting.end(),
                                  [key](const Queued& queued) { return queued.key != key; });
        std::move(first, waiting.end(), std::back_inserter(dropped));
        waiting.erase(first, waiting.end());
    }
    // The tasks' captures are freed outside the lock.
}

std::uint64_t CSerialWorker::BusyForMs() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->busySinceMs == 0 ? 0 : SteadyMs() - m_state->busySinceMs;
}

std::size_t CSerialWorker::Waiting() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting.size();
}

}  // namespace ledgerhub::jobs
