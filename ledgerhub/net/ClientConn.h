#pragma once
// One accepted client connection: its socket, the bytes received and not yet parsed, and the
// time of its last receive. Owned by CListenServer; console thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::net {

class CClientConn {
public:
    // A connection that has received nothing for longer than this is closed.
    static constexpr std::uint64_t kIdleLimitMs = 30'000;

    CClientConn(SocketHandle socket, const platform::IClock& clock);
    CClientConn(const CClientConn&) = delete;
    CClientConn& operator=(const CClientConn&) = delete;

    SocketHandle Socket() const { return m_socket; }

    // Queues the bytes and counts as activity.
    void Append(const std::uint8_t* bytes, std::size_t count);
    std::size_t Size() const { return m_queue.size() - m_head; }
    // Copy or remove exactly n bytes from the front; 0 and nothing done when fewer are queued.
    std::size_t Peek(std::uint8_t* destination, std::size_t n) const;
    std::size_t Discard(std::size_t n);
    bool IsIdle() const;

private:
    SocketHandle m_socket;
    const platform::IClock& m_clock;
    // Bytes before m_head have been taken; they are dropped when that saves copying.
    std::vector<std::uint8_t> m_queue;
    std::size_t m_head = 0;
    std::uint64_t m_lastActivityMs;
};

}  // namespace ledgerhub::net
