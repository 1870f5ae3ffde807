#include "ledgerhub/jobs/JobRunner.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "ledgerhub/platform/ThreadPriority.h"

namespace ledgerhub::jobs {

struct CJobRunner::State {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;  // guarded by mutex
    bool accepting = true;    // guarded by mutex
};

CJobRunner::CJobRunner() : m_state(std::make_shared<State>()) {}

CJobRunner::~CJobRunner() = default;

bool CJobRunner::Start(Job job) {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->accepting) return false;
        ++m_state->running;
    }
    try {
        std::thread([state = m_state, job = std::move(job)]() mutable {
            // Jobs copy whole databases; the console and its clients must not wait for them.
            platform::LowerThreadPriority();
            job();
            // The job's captures go before the count drops, so a finished Stop means nothing
            // of any job is left.
            job = Job([] {});
            std::lock_guard lock(state->mutex);
            --state->running;
            state->ended.notify_all();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard lock(m_state->mutex);
        --m_state->running;
        m_state->ended.notify_all();
        return false;
    }
}

JobLauncher CJobRunner::Launcher() {
    return [this](Job job) { return Start(std::move(job)); };
}

bool CJobRunner::Stop(std::chrono::milliseconds deadline) {
    std::unique_lock lock(m_state->mutex);
    m_state->accepting = false;
    return m_state->ended.wait_for(lock, deadline, [this] { return m_state->running == 0; });
}

std::size_t CJobRunner::Running() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

}  // namespace ledgerhub::jobs
