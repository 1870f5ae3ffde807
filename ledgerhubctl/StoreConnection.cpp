/*
 * Speaks the client side of the protocol over one socket and gathers received bytes in m_input
 * until they form whole frames. Connect must succeed before Send or Await. Await drives the rest:
 * Pump fills m_input, CutFrame takes frames off its front, and Send puts out keep-alives between
 * waits.
 */
#include "ledgerhubctl/StoreConnection.h"

#include <algorithm>
#include <array>

#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/HostLookup.h"

namespace ledgerhub::ctl {

namespace {

using Clock = std::chrono::steady_clock;

// A moment already past gives 0, so Await's poll never gets a negative wait. The cap of 1,000,000
// ms keeps the result within int; a longer wait just takes Await round its loop again.
int MillisecondsUntil(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000));
}

}  // namespace

CStoreConnection::~CStoreConnection() {
    if (m_socket != platform::kNoSocket) platform::CloseSocket(m_socket);
}

bool CStoreConnection::Connect(const std::string& host, std::uint16_t port, std::string& error) {
    const auto address = platform::LookUpIPv4(host);
    if (!address) {
        error = "cannot find an IPv4 address for " + host;
        return false;
    }
    m_socket = platform::ConnectSocket(*address, port);
    if (m_socket == platform::kNoSocket) {
        error = "cannot connect to " + host + " port " + std::to_string(port) +
                " (is ledgerhub running and listening there?)";
        return false;
    }
    return true;
}

bool CStoreConnection::Send(const std::vector<std::uint8_t>& frame) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
        // The socket may take only part of the frame, so each call continues at the first unsent
        // byte.
        const std::ptrdiff_t result =
            platform::SendNow(m_socket, frame.data() + sent, frame.size() - sent);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            continue;
        }
        if (result != platform::kSocketWouldBlock) return false;
        platform::SocketPollEntry entry{.socket = m_socket, .wantWrite = true};
        if (platform::PollSockets({&entry, 1}, -1) < 0) return false;
    }
    return true;
}

AwaitEnd CStoreConnection::Await(std::uint16_t command, std::chrono::milliseconds timeout,
                                 std::optional<CReceivedFrame>& frame) {
    const auto end = Clock::now() + timeout;
    auto nextKeepAlive = Clock::now() + m_keepAlivePeriod;
    for (;;) {
        // A closed connection is reported only after the frames already in m_input have been
        // looked at, so a reply sent just before the close still counts.
        const bool open = Pump();
        bool bad = false;
        while (auto received = CutFrame(bad)) {
            if (received->Command() == command) {
                frame = std::move(received);
                return AwaitEnd::Received;
            }
        }
        if (bad) return AwaitEnd::BadFrame;
        if (!open) return AwaitEnd::Closed;
        // Checked after the input, so even a timeout of 0 picks up a reply that has already
        // arrived.
        if (Clock::now() >= end) return AwaitEnd::TimedOut;
        if (Clock::now() >= nextKeepAlive) {
            if (!Send(CRequestFrame(net::CMD_KEEPALIVE).Bytes())) return AwaitEnd::Closed;
            nextKeepAlive = Clock::now() + m_keepAlivePeriod;
        }
        platform::SocketPollEntry entry{.socket = m_socket};
        // Waking at the earlier of the two moments keeps a long timeout from holding back the next
        // keep-alive.
        const int wait = std::min(MillisecondsUntil(end), MillisecondsUntil(nextKeepAlive));
        if (platform::PollSockets({&entry, 1}, wait) < 0) return AwaitEnd::Closed;
    }
}

bool CStoreConnection::Pump() {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const std::ptrdiff_t result = platform::ReceiveNow(m_socket, chunk.data(), chunk.size());
        if (result == platform::kSocketWouldBlock) return true;
        // 0 means that the peer closed, a negative result that the socket failed; bytes taken in
        // before either stay in m_input.
        if (result <= 0) return false;
        m_input.insert(m_input.end(), chunk.begin(), chunk.begin() + result);
    }
}

std::optional<CReceivedFrame> CStoreConnection::CutFrame(bool& bad) {
    if (m_input.size() < net::kHeaderUnits * 2) return std::nullopt;
    // The length comes low byte first and counts 16-bit units, header included: bytes 2C 01 give
    // 300 units, so the frame takes 600 bytes.
    const std::size_t length = m_input[0] | (m_input[1] << 8);
    // The server's frames hold at least their header and never more than its frame buffer.
    if (length < net::kHeaderUnits || length > net::kFrameBufferUnits) {
        // The bad header stays in m_input, as nothing after it can be framed, so a later Await
        // ends in BadFrame too.
        bad = true;
        return std::nullopt;
    }
    if (m_input.size() < length * 2) return std::nullopt;
    const auto frameEnd = m_input.begin() + static_cast<std::ptrdiff_t>(length * 2);
    CReceivedFrame frame({m_input.begin(), frameEnd});
    m_input.erase(m_input.begin(), frameEnd);
    return frame;
}

}  // namespace ledgerhub::ctl
