#pragma once
// A FIFO where a file belongs, for tests that a reader never waits on one. Opening a FIFO to read
// blocks until a writer comes, so a reader that does not guard against it would hang the test
// for good: when the guard time has passed, a writer opens and closes the FIFO again and again,
// releasing every reader that waits in it, and Released() says so (a reader does the same for a
// writer that waits). The test then fails instead of hanging. Made and destroyed on the test's
// thread; the guard runs on a thread of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ledgerhub::test {

class CFifo {
public:
    explicit CFifo(std::string path,
                   std::chrono::milliseconds guard = std::chrono::milliseconds(30'000));
    ~CFifo();
    CFifo(const CFifo&) = delete;
    CFifo& operator=(const CFifo&) = delete;

    bool Made() const { return m_made; }
    // Whether some reader had to be released from waiting in the FIFO.
    bool Released() const { return m_released; }

private:
    void Guard(std::chrono::milliseconds guard);

    const std::string m_path;
    bool m_made = false;
    std::atomic<bool> m_released{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_done = false;  // guarded by m_lock
    std::thread m_guard;
};

}  // namespace ledgerhub::test
