#include "provider/DeferredRemoval.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ThreadPriority.h"

namespace ledgerhub::provider {

namespace {

class CRemover {
public:
    // Waits for what was handed over: the library's code must not run on after it is unloaded,
    // and a file left queued would take its space until the next load. The freeing mostly runs
    // beside the statement's remaining work, so little of it is left to wait for by then.
    ~CRemover() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

    // False when no thread could be had; nothing is queued then.
    bool Add(const std::string& path) {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_thread.joinable()) {
                try {
                    m_thread = std::thread([this] { Run(); });
                } catch (const std::system_error&) {
                    return false;
                }
            }
            m_paths.push_back(path);
        }
        m_wake.notify_one();
        return true;
    }

private:
    void Run() {
        platform::LowerThreadPriority();
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_paths.empty(); });
            if (m_paths.empty()) return;
            const std::string path = std::move(m_paths.front());
            m_paths.pop_front();
            lock.unlock();
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            lock.lock();
        }
    }

    std::mutex m_mutex;  // guards the queue and the flag
    std::condition_variable m_wake;
    std::deque<std::string> m_paths;
    bool m_stopping = false;
    std::thread m_thread;
};

CRemover& Remover() {
    static CRemover remover;
    return remover;
}

}  // namespace

void RemoveLater(const std::string& path) {
    const std::string leftover = platform::PartialFileName(path);
    std::error_code error;
    if (!leftover.empty()) std::filesystem::rename(path, leftover, error);
    if (leftover.empty() || error) {
        std::filesystem::remove(path, error);
        return;
    }
    if (!Remover().Add(leftover)) std::filesystem::remove(leftover, error);
}

bool ReplaceFreeingLater(const std::string& replacement, const std::string& target) {
    const std::string leftover = platform::PartialFileName(target);
    std::error_code error;
    // Without a second name (a file system without hard links, or nothing to replace) the
    // rename frees the old file itself.
    bool linked = false;
    if (!leftover.empty()) {
        std::filesystem::create_hard_link(target, leftover, error);
        linked = !error;
    }
    error.clear();
    std::filesystem::rename(replacement, target, error);
    if (error) {
        std::error_code ignored;
        if (linked) std::filesystem::remove(leftover, ignored);
        return false;
    }
    if (linked && !Remover().Add(leftover)) std::filesystem::remove(leftover, error);
    return true;
}

}  // namespace ledgerhub::provider
