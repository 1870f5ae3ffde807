#pragma once
// One accepted client connection: its socket, the bytes received and not yet parsed, the reply
// bytes its socket has not taken yet, and the time of its last activity. Owned by
// CListenServer; console thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ledgerhub/net/ByteQueue.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::net {

class CClientConn {
public:
    // A connection that has neither received nor sent anything for longer than this is closed.
    static constexpr std::uint64_t kIdleLimitMs = 30'000;

    // peerAddress: as the socket gave it at accept ("192.168.1.10"), for the allow-list and
    // the log; it cannot be asked once the socket has closed.
    CClientConn(SocketHandle socket, ConnectionSerial serial, const platform::IClock& clock,
                std::string peerAddress = {});
    CClientConn(const CClientConn&) = delete;
    CClientConn& operator=(const CClientConn&) = delete;

    SocketHandle Socket() const { return m_socket; }
    // Never the same for two connections of one server, unlike the socket.
    ConnectionSerial Serial() const { return m_serial; }
    const std::string& PeerAddress() const { return m_peerAddress; }

    // Queues received bytes and counts as activity.
    void Append(const std::uint8_t* bytes, std::size_t count);
    std::size_t Size() const { return m_received.Size(); }
    // Copy or remove exactly n received bytes from the front; 0 and nothing done when fewer
    // are queued.
    std::size_t Peek(std::uint8_t* destination, std::size_t n) const;
    std::size_t Discard(std::size_t n);
    // A peer that takes queued replies is busy reading, not idle, even when it sends nothing.
    void NoteSendProgress();
    // Never while it waits for an answer of ours.
    bool IsIdle() const;

    // A request of this connection waits for an answer from a worker: nothing more of its queue
    // is read until it has been sent, so its answers keep the order of its requests.
    void AwaitAnswer(bool waiting) { m_awaitingAnswer = waiting; }
    bool AwaitingAnswer() const { return m_awaitingAnswer; }

    // Reply bytes waiting for room in the socket's buffer, oldest first.
    CByteQueue& Unsent() { return m_unsent; }
    const CByteQueue& Unsent() const { return m_unsent; }

private:
    SocketHandle m_socket;
    ConnectionSerial m_serial;
    const platform::IClock& m_clock;
    std::string m_peerAddress;
    CByteQueue m_received;
    CByteQueue m_unsent;
    std::uint64_t m_lastActivityMs;
    bool m_awaitingAnswer = false;
};

}  // namespace ledgerhub::net
