#pragma once
// A first-in first-out run of bytes: appended at the back, taken from the front. Taking only
// moves a read position; the taken bytes are dropped when that saves copying, so every byte is
// moved a bounded number of times.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ledgerhub::net {

class CByteQueue {
public:
    void Append(std::span<const std::uint8_t> bytes);
    std::size_t Size() const { return m_bytes.size() - m_head; }
    bool Empty() const { return Size() == 0; }
    // Every queued byte, oldest first; valid until the next change.
    std::span<const std::uint8_t> Front() const;
    // Copy or remove exactly n bytes from the front; 0 and nothing done when fewer are queued.
    std::size_t Peek(std::uint8_t* destination, std::size_t n) const;
    std::size_t Discard(std::size_t n);
    void Clear();

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_head = 0;
};

}  // namespace ledgerhub::net
