#pragma once
// Flushes a file that is being written, on a thread of its own: the disk writes while the
// writer goes on, and the writer's final flush has only the tail left. It uses a handle of its
// own, so it shares no state with the writer's. Owned and driven by one writer thread.

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ledgerhub::provider {

class CWriteBehind {
public:
    // nullptr when the file cannot be opened again. vfsName must outlive the object.
    static std::unique_ptr<CWriteBehind> Start(sqlite3_vfs* vfs, const std::string& vfsName);
    // Waits for a flush in progress, then closes the handle.
    ~CWriteBehind();
    CWriteBehind(const CWriteBehind&) = delete;
    CWriteBehind& operator=(const CWriteBehind&) = delete;

    // Asks for a flush of everything written so far and returns at once.
    void Request();

private:
    CWriteBehind() = default;
    void Run();

    std::unique_ptr<std::uint8_t[]> m_storage;
    sqlite3_file* m_file = nullptr;
    std::mutex m_mutex;  // guards the two flags
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace ledgerhub::provider
