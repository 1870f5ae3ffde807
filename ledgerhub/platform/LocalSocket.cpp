#include "ledgerhub/platform/LocalSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ledgerhub::platform {

namespace {

// The address's length; 0 when the path does not fit. A path that begins with a zero byte is
// an abstract name, as long as given and without terminator.
socklen_t FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminator; a cut path would name another file.
    if (path.empty() || path.size() >= sizeof address.sun_path) return 0;
    std::memcpy(address.sun_path, path.data(), path.size());
    const bool abstract = path[0] == '\0';
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                  (abstract ? 0 : 1));
}

bool IsSocketFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

SocketHandle OpenLocalListeningSocket(const std::string& path, int backlog) {
    sockaddr_un address;
    const socklen_t size = FillAddress(path, address);
    if (size == 0) return kNoSocket;
    if (IsSocketFile(path)) {
        // A server that still answers there keeps its socket; only a dead one's file goes.
        const SocketHandle live = ConnectLocalSocket(path);
        if (live != kNoSocket) {
            close(live);
            return kNoSocket;
        }
        unlink(path.c_str());
    }
    const SocketHandle socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return kNoSocket;
    // Connecting needs write access to the socket file: owner-only from the moment it exists
    // would need the process's umask, which other threads share, so the mode is set right
    // after bind and nothing is accepted before it is.
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        close(socket);
        return kNoSocket;
    }
    if (chmod(path.c_str(), 0600) != 0 || listen(socket, backlog) != 0) {
        close(socket);
        unlink(path.c_str());
        return kNoSocket;
    }
    return socket;
}

SocketHandle AcceptLocalSocket(SocketHandle listening) {
    for (;;) {
        const SocketHandle socket =
            accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket >= 0 || errno != EINTR) return socket >= 0 ? socket : kNoSocket;
    }
}

std::optional<unsigned> PeerUserId(SocketHandle socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
        return std::nullopt;
    }
    return static_cast<unsigned>(credentials.uid);
}

unsigned OwnUserId() { return static_cast<unsigned>(geteuid()); }

unsigned OwnGroupId() { return static_cast<unsigned>(getegid()); }

SocketHandle ConnectLocalSocket(const std::string& path) {
    sockaddr_un address;
    const socklen_t size = FillAddress(path, address);
    if (size == 0) return kNoSocket;
    const SocketHandle socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return kNoSocket;
    int result;
    do {
        result = connect(socket, reinterpret_cast<const sockaddr*>(&address), size);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(socket);
        return kNoSocket;
    }
    return socket;
}

SocketHandle OpenLocalDatagramSocket(const std::string& path) {
    sockaddr_un address;
    const socklen_t size = FillAddress(path, address);
    if (size == 0) return kNoSocket;
    const SocketHandle socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0) return kNoSocket;
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        close(socket);
        return kNoSocket;
    }
    return socket;
}

void RemoveLocalSocketFile(const std::string& path) {
    if (IsSocketFile(path)) unlink(path.c_str());
}

}  // namespace ledgerhub::platform
