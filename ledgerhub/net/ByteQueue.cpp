/*
 * Keeps the queued bytes in one vector behind a read index that Discard advances and Append resets
 * when it compacts.
 */
#include "ledgerhub/net/ByteQueue.h"

#include <algorithm>

namespace ledgerhub::net {

void CByteQueue::Append(std::span<const std::uint8_t> bytes) {
    // Compact once the taken part is at least as large as what is left.
    if (m_head > 0 && m_head >= Size()) {
        // With 6 bytes taken and 4 left, the 4 move to the start; with 4 taken and 6 left, nothing
        // moves yet.
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> CByteQueue::Front() const {
    return std::span<const std::uint8_t>(m_bytes).subspan(m_head);
}

std::size_t CByteQueue::Peek(std::uint8_t* destination, std::size_t n) const {
    if (Size() < n) return 0;
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_head), n, destination);
    return n;
}

std::size_t CByteQueue::Discard(std::size_t n) {
    if (Size() < n) return 0;
    m_head += n;
    // A drained queue restarts at index 0, leaving nothing to compact.
    if (m_head == m_bytes.size()) Clear();
    return n;
}

void CByteQueue::Clear() {
    m_bytes.clear();
    m_head = 0;
}

}  // namespace ledgerhub::net
