/*
 * Runs the listening socket and the client connections in steps that do not wait, driven by Poll.
 * One cycle accepts at most one connection, retries queued replies, reads at most one chunk per
 * connection, hands the open connections to OnReceived and closes at most one idle one. Send
 * passes bytes straight to the socket and queues what it refuses; SendPending and SendUnsent drain
 * that queue later. A failed send only shuts the socket down, so the connection object stays valid
 * for its caller until CloseConnection removes it.
 */
#include "ledgerhub/net/ListenServer.h"

#include <algorithm>

namespace ledgerhub::net {

namespace {

// What the socket's buffer takes now, or kSocketError when the connection is broken.
std::ptrdiff_t SendWhatFits(SocketHandle socket, std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    // One call may take only part of the bytes. A result of zero or below other than kSocketError
    // ends the loop, and the count so far is returned, which may be 0.
    while (sent < bytes.size()) {
        const std::ptrdiff_t result =
            platform::SendNow(socket, bytes.data() + sent, bytes.size() - sent);
        if (result == platform::kSocketError) return platform::kSocketError;
        if (result <= 0) break;
        sent += static_cast<std::size_t>(result);
    }
    return static_cast<std::ptrdiff_t>(sent);
}

// The connection's remaining output can no longer reach its peer whole: drop it and let the
// next Poll close the connection, so the peer never reads a torn stream.
void GiveUpSending(CClientConn& connection) {
    // Does not close the connection itself: callers may be walking m_connections or still hold the
    // reference. With the queue empty, SendPending passes over this connection from now on.
    connection.Unsent().Clear();
    platform::ShutdownSocket(connection.Socket());
}

}  // namespace

CListenServer::CListenServer(const platform::IClock& clock) : m_clock(clock) {
    m_pollEntries.reserve(kMaxConnections);
    m_parseOrder.reserve(kMaxConnections);
}

CListenServer::~CListenServer() {
    // Closes the handles directly rather than through CloseConnection, so OnClosed is not called;
    // the derived part of the object is already destroyed here.
    for (const auto& connection : m_connections) platform::CloseSocket(connection->Socket());
    DropListeningSocket();
}

bool CListenServer::Listen(std::uint16_t port) {
    // Kept even when opening fails, because AcceptPending retries with it.
    m_port = port;
    DropListeningSocket();
    m_listening = platform::OpenListeningSocket(port, kListenBacklog);
    return m_listening != kNoSocket;
}

std::uint16_t CListenServer::ListeningPort() const {
    return m_listening == kNoSocket ? 0 : platform::SocketLocalPort(m_listening);
}

void CListenServer::Poll() {
    // The order matters: older replies leave before the handlers run by ParseAll add new ones, and
    // bytes received in this cycle are parsed in the same cycle.
    AcceptPending();
    SendPending();
    ReceivePending();
    ParseAll();
    CloseIdle();
}

void CListenServer::AcceptPending() {
    platform::SocketPollEntry entry{.socket = m_listening};
    if (platform::PollSockets({&entry, 1}, 0) < 0) {
        // Also the path taken while there is no listening socket: try again every cycle.
        DropListeningSocket();
        Listen(m_port);
        OnEvent(nullptr, EVENT_LISTEN_REPLACED);
        return;
    }
    if (entry.readable) {
        const SocketHandle socket = platform::AcceptSocket(m_listening);
        if (socket != kNoSocket) {
            // At the limit the connection is accepted and closed at once; left in the backlog, it
            // would keep the listening socket readable.
            if (m_connections.size() >= kMaxConnections) {
                platform::CloseSocket(socket);
            } else {
                // Serials count upwards while socket handles are reused, so a late reply that
                // holds an old serial does not reach a newer connection on the same handle.
                m_connections.push_back(std::make_unique<CClientConn>(
                    socket, ++m_lastSerial, m_clock, platform::SocketPeerAddress(socket)));
                OnAccepted(*m_connections.back());
            }
        }
    }
    if (entry.exceptional) {
        DropListeningSocket();
        OnEvent(nullptr, EVENT_LISTEN_REPLACED);
        Listen(m_port);
    }
}

std::size_t CListenServer::Send(CClientConn& connection, std::span<const std::uint8_t> bytes) {
    if (connection.Socket() == kNoSocket) return 0;
    CByteQueue& unsent = connection.Unsent();
    std::size_t sent = 0;
    // Behind queued bytes a frame must wait its turn.
    if (unsent.Empty()) {
        const std::ptrdiff_t result = SendWhatFits(connection.Socket(), bytes);
        if (result == platform::kSocketError) {
            GiveUpSending(connection);
            return 0;
        }
        sent = static_cast<std::size_t>(result);
    }
    const std::span<const std::uint8_t> rest = bytes.subspan(sent);
    if (rest.empty()) return bytes.size();
    // The rest is what the socket refused, or the whole frame if others wait before it. With
    // 2,000,000 bytes queued, 97,152 more just reach the limit of 2,097,152 and are kept; 100,000
    // more give the connection up.
    if (unsent.Size() + rest.size() > kMaxUnsentBytes) {
        GiveUpSending(connection);
        return 0;
    }
    // Read before Append, so OnSendBlocked runs when waiting begins and not again for each frame
    // that joins the queue.
    const bool wasEmpty = unsent.Empty();
    unsent.Append(rest);
    if (wasEmpty) OnSendBlocked(connection);
    return bytes.size();
}

void CListenServer::SendPending() {
    // Nothing is closed here, so the walk over the list is safe.
    for (const auto& connection : m_connections) {
        if (!connection->Unsent().Empty()) SendQueued(*connection);
    }
}

void CListenServer::SendUnsent(ConnectionSerial serial) {
    if (CClientConn* connection = FindBySerial(serial)) SendQueued(*connection);
}

void CListenServer::SendQueued(CClientConn& connection) {
    CByteQueue& unsent = connection.Unsent();
    if (!unsent.Empty()) {
        const std::ptrdiff_t sent = SendWhatFits(connection.Socket(), unsent.Front());
        if (sent == platform::kSocketError) {
            GiveUpSending(connection);
        } else if (sent > 0) {
            // Only the bytes that left are discarded; the others stay at the front, which keeps
            // the stream in order.
            unsent.Discard(static_cast<std::size_t>(sent));
            connection.NoteSendProgress();
        }
    }
    // Also reached after GiveUpSending has cleared the queue, so a wait that ends in failure is
    // reported as drained too, as is a SendUnsent call that finds nothing queued.
    if (unsent.Empty()) OnSendDrained(connection);
}

void CListenServer::ReceivePending() {
    if (m_connections.empty()) return;
    m_pollEntries.clear();
    for (const auto& connection : m_connections) {
        m_pollEntries.push_back({.socket = connection->Socket()});
    }
    if (platform::PollSockets(m_pollEntries, 0) <= 0) return;
    // A close ends the walk, so the entries and the list stay in step.
    for (std::size_t i = 0; i < m_pollEntries.size(); ++i) {
        CClientConn* connection = m_connections[i].get();
        if (m_pollEntries[i].readable) {
            const std::ptrdiff_t received = platform::ReceiveNow(
                connection->Socket(), m_receiveBuffer.data(), m_receiveBuffer.size());
            // Zero means the stream has ended. A negative result other than kSocketError leaves
            // the connection open with nothing appended.
            if (received == 0 || received == platform::kSocketError) {
                CloseConnection(connection);
                return;
            }
            if (received > 0) {
                connection->Append(m_receiveBuffer.data(), static_cast<std::size_t>(received));
                if (connection->Size() > kMaxQueuedBytes) {
                    CloseConnection(connection);
                    return;
                }
            }
        }
        if (m_pollEntries[i].exceptional) {
            CloseConnection(connection);
            return;
        }
    }
}

void CListenServer::ParseAll() {
    // A handler may close connections while the walk runs; each one is checked before use.
    m_parseOrder.clear();
    // Copied first because a close erases from m_connections, which would break a walk over that
    // list itself.
    for (const auto& connection : m_connections) m_parseOrder.push_back(connection.get());
    for (CClientConn* connection : m_parseOrder) {
        if (IsOpen(connection)) OnReceived(*connection);
    }
}

void CListenServer::CloseIdle() {
    for (const auto& connection : m_connections) {
        if (connection->IsIdle()) {
            CloseConnection(connection.get());
            // The erase has invalidated the walk, so it must end here; further idle connections go
            // one per cycle.
            return;
        }
    }
}

void CListenServer::CloseConnection(CClientConn* connection) {
    const auto found =
        std::find_if(m_connections.begin(), m_connections.end(),
                     [connection](const auto& open) { return open.get() == connection; });
    // A pointer that is no longer listed is ignored before anything is read through it, so closing
    // twice does no harm.
    if (found == m_connections.end()) return;
    platform::ShutdownSocket(connection->Socket());
    platform::CloseSocket(connection->Socket());
    // Ownership leaves the list before the erase: OnClosed sees a list without this connection,
    // while the object itself lives until this method returns.
    const std::unique_ptr<CClientConn> owned = std::move(*found);
    m_connections.erase(found);
    OnClosed(*owned);
}

void CListenServer::CloseBySocket(ClientId id) {
    for (const auto& connection : m_connections) {
        if (ClientIdOf(connection->Socket()) == id) {
            CloseConnection(connection.get());
            return;
        }
    }
}

CClientConn* CListenServer::FindBySerial(ConnectionSerial serial) const {
    const auto found =
        std::find_if(m_connections.begin(), m_connections.end(),
                     [serial](const auto& open) { return open->Serial() == serial; });
    return found == m_connections.end() ? nullptr : found->get();
}

void CListenServer::OnAccepted(CClientConn& connection) { OnEvent(&connection, EVENT_ACCEPTED); }

void CListenServer::OnReceived(CClientConn& connection) {
    OnEvent(&connection, EVENT_QUEUE_EXAMINED);
}

void CListenServer::OnClosed(CClientConn&) {}

void CListenServer::OnSendBlocked(CClientConn&) {}

void CListenServer::OnSendDrained(CClientConn&) {}

void CListenServer::OnEvent(CClientConn*, int) {}

void CListenServer::DropListeningSocket() {
    if (m_listening == kNoSocket) return;
    platform::CloseSocket(m_listening);
    m_listening = kNoSocket;
}

bool CListenServer::IsOpen(const CClientConn* connection) const {
    // Compares addresses without dereferencing the argument, so ParseAll can ask about a
    // connection that was freed during its walk.
    return std::any_of(m_connections.begin(), m_connections.end(),
                       [connection](const auto& open) { return open.get() == connection; });
}

}  // namespace ledgerhub::net
