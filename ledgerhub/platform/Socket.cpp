/*
 * Wraps the TCP calls that a poll-driven server needs: listen, accept, poll, receive or send
 * without waiting, shut down and close. Failures come back as sentinel values, and the caller owns
 * each handle it is given and must close it. PollSockets tells which sockets are ready; the
 * transfers still pass MSG_DONTWAIT, so they do not wait even on the blocking sockets that
 * ConnectSocket returns.
 */
#include "ledgerhub/platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <array>
#include <vector>

namespace ledgerhub::platform {

namespace {

// Polls of up to this many sockets need no allocation.
constexpr std::size_t kStackPollEntries = 128;

// Replies are small and answer one request each; waiting for more data to fill a segment only
// adds latency.
void SetNoDelay(SocketHandle socket) {
    // The result is not checked because a refusal costs only latency; the connection works without
    // the option.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Must run straight after the system call, before anything else can change errno. A zero from recv
// passes through as the peer's close.
std::ptrdiff_t IoResult(ssize_t result) {
    if (result >= 0) return result;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kSocketWouldBlock : kSocketError;
}

}  // namespace

SocketHandle OpenListeningSocket(std::uint16_t port, int backlog) {
    // Non-blocking matters for the listener too: a connection that poll reported can be gone
    // before it is accepted, and a blocking accept would then hold up the thread.
    const SocketHandle socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return kNoSocket;
    // Lets a restarted server bind while old connections linger in TIME_WAIT; on Linux this
    // never lets two sockets listen on the same port.
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, backlog) != 0) {
        close(socket);
        return kNoSocket;
    }
    return socket;
}

std::uint16_t SocketLocalPort(SocketHandle socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    // sin_port has its meaning only in an IPv4 address, so another family yields 0.
    if (address.sin_family != AF_INET) return 0;
    return ntohs(address.sin_port);
}

SocketHandle AcceptSocket(SocketHandle listening) {
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the
        // flags are given again.
        const SocketHandle socket =
            accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket >= 0) {
            SetNoDelay(socket);
            return socket;
        }
        // An empty queue and a real failure both end here, and the caller cannot tell them apart.
        if (errno != EINTR) return kNoSocket;
    }
}

std::string SocketPeerAddress(SocketHandle socket) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (peer.ss_family == AF_INET)
        address = &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
    else if (peer.ss_family == AF_INET6)
        address = &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
    if (address == nullptr || inet_ntop(peer.ss_family, address, text, sizeof text) == nullptr)
        return {};
    return text;
}

SocketHandle ConnectSocket(const std::string& address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // Takes dotted numbers only; a host name such as "localhost" fails before a socket is opened.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return kNoSocket;
    // Left in blocking mode so that connect waits for the outcome.
    const SocketHandle socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return kNoSocket;
    int result;
    do {
        result = connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(socket);
        return kNoSocket;
    }
    SetNoDelay(socket);
    return socket;
}

std::ptrdiff_t ReceiveNow(SocketHandle socket, void* buffer, std::size_t size) {
    ssize_t result;
    do {
        result = recv(socket, buffer, size, MSG_DONTWAIT);
    } while (result < 0 && errno == EINTR);
    return IoResult(result);
}

std::ptrdiff_t SendNow(SocketHandle socket, const void* bytes, std::size_t size) {
    ssize_t result;
    do {
        // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
        // SIGPIPE. Fewer bytes than asked may be taken; the caller has to send the rest later.
        result = send(socket, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    return IoResult(result);
}

int PollSockets(std::span<SocketPollEntry> entries, int timeoutMs) {
    std::array<pollfd, kStackPollEntries> stackFds;
    std::vector<pollfd> heapFds;
    pollfd* fds = stackFds.data();
    // 128 entries still fit on the stack; 129 take the vector.
    if (entries.size() > stackFds.size()) {
        heapFds.resize(entries.size());
        fds = heapFds.data();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // poll() would skip a negative descriptor silently; a missing socket is a failed poll.
        if (entries[i].socket < 0) return -1;
        fds[i].fd = entries[i].socket;
        // Write readiness is asked for only on request, because an idle socket is nearly always
        // writable and would end every wait at once. POLLERR, POLLHUP and POLLNVAL are reported
        // without being asked for.
        fds[i].events = static_cast<short>(POLLIN | POLLPRI | (entries[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int ready;
    do {
        ready = poll(fds, entries.size(), timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const short events = fds[i].revents;
        // Entries before this one already have new flags while the later ones keep their old ones,
        // so after -1 no flag can be relied on.
        if ((events & POLLNVAL) != 0) return -1;
        entries[i].readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
        entries[i].writable = (events & POLLOUT) != 0;
        entries[i].exceptional = (events & (POLLPRI | POLLERR)) != 0;
    }
    return ready;
}

bool LimitSocketBuffers(SocketHandle socket, int bytes) {
    // The send size is set first; if that fails, the receive size is left alone. Linux doubles the
    // value for its own bookkeeping, so 4096 reads back as 8192.
    return setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 &&
           setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

// The descriptor number stays taken, so no new connection can receive it before CloseSocket.
void ShutdownSocket(SocketHandle socket) { shutdown(socket, SHUT_RDWR); }

// The system may reuse the number at once, so the caller must forget its copy.
void CloseSocket(SocketHandle socket) { close(socket); }

}  // namespace ledgerhub::platform
