#include "tests/support/Fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledgerhub::test {

CFifo::CFifo(std::string path, std::chrono::milliseconds guard) : m_path(std::move(path)) {
    m_made = mkfifo(m_path.c_str(), 0600) == 0;
    if (m_made) m_guard = std::thread([this, guard] { Guard(guard); });
}

CFifo::~CFifo() {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_done = true;
    }
    m_changed.notify_all();
    if (m_guard.joinable()) m_guard.join();
}

void CFifo::Guard(std::chrono::milliseconds guard) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_changed.wait_for(lock, guard, [this] { return m_done; })) return;
    // A writer that comes and goes wakes a reader waiting to open, and its read then ends.
    // Only the failing path gets here; it keeps the test from hanging.
    while (!m_changed.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_done; })) {
        const int writer = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            m_released = true;
            close(writer);
        }
        // A reader that comes and goes wakes a writer waiting to open.
        const int reader = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0) close(reader);
    }
}

}  // namespace ledgerhub::test
