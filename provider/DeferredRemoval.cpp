#include "provider/DeferredRemoval.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ThreadPriority.h"

namespace ledgerhub::provider {

namespace {

class CRemover {
public:
    // Waits for what was handed over: the library's code must not run on after it is unloaded.
    ~CRemover() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

    void Add(std::string path) {
        {
            const std::lock_guard lock(m_mutex);
            m_paths.push_back(std::move(path));
            if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
        }
        m_wake.notify_one();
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
    Remover().Add(leftover);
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
    if (linked) Remover().Add(leftover);
    return true;
}

}  // namespace ledgerhub::provider
