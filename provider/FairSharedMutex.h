#pragma once
// A reader-writer lock that serves its callers in order of arrival: readers that queue one after
// another share it, a writer has it alone. Neither side can starve the other, which the
// standard shared mutex (readers first on this C library) does not promise. Meets the
// SharedMutex requirements, so std::unique_lock and std::shared_lock take it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ledgerhub::provider {

class CFairSharedMutex {
public:
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    // Tickets in order of arrival; m_serving is the one whose turn it is.
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
    int m_readers = 0;
};

}  // namespace ledgerhub::provider
