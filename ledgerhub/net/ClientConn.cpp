#include "ledgerhub/net/ClientConn.h"

#include <algorithm>

namespace ledgerhub::net {

CClientConn::CClientConn(SocketHandle socket, const platform::IClock& clock)
    : m_socket(socket), m_clock(clock), m_lastActivityMs(clock.MonotonicMs()) {}

void CClientConn::Append(const std::uint8_t* bytes, std::size_t count) {
    // Compact once the taken part is at least as large as what is left, so every byte is
    // moved a bounded number of times.
    if (m_head > 0 && m_head >= Size()) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    m_queue.insert(m_queue.end(), bytes, bytes + count);
    m_lastActivityMs = m_clock.MonotonicMs();
}

std::size_t CClientConn::Peek(std::uint8_t* destination, std::size_t n) const {
    if (Size() < n) return 0;
    std::copy_n(m_queue.begin() + static_cast<std::ptrdiff_t>(m_head), n, destination);
    return n;
}

std::size_t CClientConn::Discard(std::size_t n) {
    if (Size() < n) return 0;
    m_head += n;
    if (m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    }
    return n;
}

bool CClientConn::IsIdle() const { return m_clock.MonotonicMs() - m_lastActivityMs > kIdleLimitMs; }

}  // namespace ledgerhub::net
