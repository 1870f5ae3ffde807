#include "provider/FairSharedMutex.h"

namespace ledgerhub::provider {

void CFairSharedMutex::lock() {
    std::unique_lock guard(m_mutex);
    const std::uint64_t ticket = m_next++;
    // The writer keeps the turn while it holds the lock, so nobody after it enters.
    m_turn.wait(guard, [&] { return m_serving == ticket && m_readers == 0; });
}

void CFairSharedMutex::unlock() {
    {
        std::lock_guard guard(m_mutex);
        ++m_serving;
    }
    m_turn.notify_all();
}

void CFairSharedMutex::lock_shared() {
    std::unique_lock guard(m_mutex);
    const std::uint64_t ticket = m_next++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
    ++m_readers;
    // A reader passes the turn on at once: the next reader may join it.
    ++m_serving;
    guard.unlock();
    m_turn.notify_all();
}

void CFairSharedMutex::unlock_shared() {
    bool last;
    {
        std::lock_guard guard(m_mutex);
        last = --m_readers == 0;
    }
    if (last) m_turn.notify_all();
}

}  // namespace ledgerhub::provider
