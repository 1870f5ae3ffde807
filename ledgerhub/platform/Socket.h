#pragma once
// TCP sockets over IPv4 for the client connection service and its test peers. A socket handle is
// the descriptor; kNoSocket stands for none. Receives and sends never wait, so a peer that stops
// reading cannot stall the thread that serves all the others. No call raises SIGPIPE.
// The functions keep no state of their own; a socket is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ledgerhub::platform {

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// Results of ReceiveNow and SendNow besides a byte count.
inline constexpr std::ptrdiff_t kSocketError = -1;
inline constexpr std::ptrdiff_t kSocketWouldBlock = -2;

// A listening socket on every local address; kNoSocket when any step fails (nothing is left
// open then). Port 0 picks a free port (see SocketLocalPort).
SocketHandle OpenListeningSocket(std::uint16_t port, int backlog);

// The port a socket is bound to; 0 when it cannot be told.
std::uint16_t SocketLocalPort(SocketHandle socket);

// Takes one pending connection from a listening socket; kNoSocket when none is waiting.
SocketHandle AcceptSocket(SocketHandle listening);

// The peer's address as text ("192.168.1.10", or IPv6 text for an IPv6 peer); empty when it
// cannot be told.
std::string SocketPeerAddress(SocketHandle socket);

// Connects to an IPv4 address given as text, waiting for the connection; kNoSocket on failure.
SocketHandle ConnectSocket(const std::string& address, std::uint16_t port);

// Bytes received (> 0), 0 when the peer has closed its side, kSocketWouldBlock when nothing is
// waiting, kSocketError on failure.
std::ptrdiff_t ReceiveNow(SocketHandle socket, void* buffer, std::size_t size);

// Bytes taken by the system (> 0), kSocketWouldBlock when its buffer is full, kSocketError.
std::ptrdiff_t SendNow(SocketHandle socket, const void* bytes, std::size_t size);

struct SocketPollEntry {
    SocketHandle socket = kNoSocket;
    bool wantWrite = false;
    // Results. Readable includes a peer's close and a pending error, so that the receive that
    // follows reports them; exceptional is out-of-band data or an error on the socket.
    bool readable = false;
    bool writable = false;
    bool exceptional = false;
};

// Polls the sockets, waiting at most timeoutMs (0: not at all). Returns the number of entries
// with a result, or -1 when the poll fails, which includes an entry that is kNoSocket or not an
// open descriptor.
int PollSockets(std::span<SocketPollEntry> entries, int timeoutMs);

// Asks the system to buffer at most about this many bytes each way (it may round up), so a peer
// that stops reading is felt after little data; true when both sizes were set.
bool LimitSocketBuffers(SocketHandle socket, int bytes);

// Ends the connection in both directions; the handle stays to be closed.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

}  // namespace ledgerhub::platform
