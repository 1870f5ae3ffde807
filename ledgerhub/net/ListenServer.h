#pragma once
// The server's listening TCP socket and its pool of client connections. It has no thread: the
// console calls Poll from its 50 ms timer, and nothing in a cycle waits for the network.
// Console thread only; nothing here is thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "ledgerhub/net/ClientConn.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::net {

class CListenServer {
public:
    static constexpr std::size_t kMaxConnections = 64;
    static constexpr std::size_t kReceiveChunk = 4096;
    // A real client never has more than a few frames queued; an unbounded queue would let one
    // peer exhaust the server's memory.
    static constexpr std::size_t kMaxQueuedBytes = 1024 * 1024;
    // Reply bytes a peer may leave unread beyond what the system buffers hold: room for a list
    // of thousands of backups, while a peer that stopped reading cannot exhaust the memory.
    static constexpr std::size_t kMaxUnsentBytes = 2 * 1024 * 1024;

    explicit CListenServer(const platform::IClock& clock);
    virtual ~CListenServer();
    CListenServer(const CListenServer&) = delete;
    CListenServer& operator=(const CListenServer&) = delete;

    // Listens on every local address. On failure nothing stays open, and every Poll tries again
    // with the same port until it succeeds.
    bool Listen(std::uint16_t port);
    // The port actually listened on (useful after Listen(0)); 0 while not listening.
    std::uint16_t ListeningPort() const;

    void Poll();

    // Takes the whole of bytes or none of it, and never waits: what the socket's buffer cannot
    // take now waits in the connection's own queue and goes out, in order, on later polls.
    // Returns bytes.size(), or 0 when the connection has no socket or is broken, or when its
    // peer left more than kMaxUnsentBytes unread; such a connection is shut down and the next
    // Poll closes it.
    std::size_t Send(CClientConn& connection, std::span<const std::uint8_t> bytes);

    // Sends what the socket of that connection takes now of its queued replies; for a caller
    // that learnt the socket can take more before the next Poll. Nothing for a closed one.
    void SendUnsent(ConnectionSerial serial);

    // OnClosed runs after the socket is closed and before the connection is freed.
    void CloseConnection(CClientConn* connection);
    // Closes the first connection whose socket handle has these low 16 bits, if any.
    void CloseBySocket(ClientId id);

    // In order of acceptance.
    const std::vector<std::unique_ptr<CClientConn>>& Connections() const { return m_connections; }

protected:
    virtual void OnAccepted(CClientConn& connection);
    virtual void OnReceived(CClientConn& connection);
    virtual void OnClosed(CClientConn& connection);
    // The connection's socket took no more and replies wait in its queue; OnSendDrained follows
    // once the queue is empty again (or the connection closes first). Those who can wait for the
    // socket to take more call SendUnsent then, sooner than the next Poll. Neither may close a
    // connection.
    virtual void OnSendBlocked(CClientConn& connection);
    virtual void OnSendDrained(CClientConn& connection);
    // connection is null for events of the listening socket.
    virtual void OnEvent(CClientConn* connection, int code);

    // The five steps of Poll, in order.
    void AcceptPending();
    void SendPending();
    void ReceivePending();
    void ParseAll();
    void CloseIdle();

    const platform::IClock& Clock() const { return m_clock; }
    // Null when that connection has closed.
    CClientConn* FindBySerial(ConnectionSerial serial) const;

private:
    void DropListeningSocket();
    void SendQueued(CClientConn& connection);
    bool IsOpen(const CClientConn* connection) const;

    const platform::IClock& m_clock;
    SocketHandle m_listening = kNoSocket;
    std::uint16_t m_port = 0;
    ConnectionSerial m_lastSerial = platform::kNoConnection;
    std::vector<std::unique_ptr<CClientConn>> m_connections;
    // Reused every cycle so that polling allocates nothing.
    std::vector<platform::SocketPollEntry> m_pollEntries;
    std::vector<CClientConn*> m_parseOrder;
    std::array<std::uint8_t, kReceiveChunk> m_receiveBuffer{};
};

}  // namespace ledgerhub::net
