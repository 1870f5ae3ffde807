/*
 * Couples the receive queue with an activity clock: received bytes and send progress both restart
 * the idle time, while reading from the queue does not.
 */
#include "ledgerhub/net/ClientConn.h"

namespace ledgerhub::net {

CClientConn::CClientConn(SocketHandle socket, ConnectionSerial serial,
                         const platform::IClock& clock, std::string peerAddress)
    : m_socket(socket),
      m_serial(serial),
      m_clock(clock),
      m_peerAddress(std::move(peerAddress)),
      m_lastActivityMs(clock.MonotonicMs()) {}

void CClientConn::Append(const std::uint8_t* bytes, std::size_t count) {
    m_received.Append({bytes, count});
    m_lastActivityMs = m_clock.MonotonicMs();
}

std::size_t CClientConn::Peek(std::uint8_t* destination, std::size_t n) const {
    return m_received.Peek(destination, n);
}

std::size_t CClientConn::Discard(std::size_t n) { return m_received.Discard(n); }

void CClientConn::NoteSendProgress() { m_lastActivityMs = m_clock.MonotonicMs(); }

bool CClientConn::IsIdle() const {
    // The wait for an answer is tested first, so a slow worker cannot make its client look idle. A
    // silence of exactly 30,000 ms is still within the limit.
    return !m_awaitingAnswer && m_clock.MonotonicMs() - m_lastActivityMs > kIdleLimitMs;
}

}  // namespace ledgerhub::net
