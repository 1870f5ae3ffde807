#pragma once
// Unix-domain stream sockets for the operator's control channel: a listening socket that only
// its owner can reach, the peer's user read from the kernel (never from what the peer says),
// and the client's connect. Handles are descriptors like those of Socket.h, so the same
// ReceiveNow, SendNow, PollSockets and CloseSocket serve them. The functions keep no state; a
// socket is used by one thread at a time.

#include <optional>
#include <string>

#include "ledgerhub/platform/Socket.h"

namespace ledgerhub::platform {

// Listens on the path, non-blocking. A socket file left behind by an earlier run is replaced;
// one that a server still answers on, or any other file there, is left alone and the call
// fails. The socket file gets mode 0600 and
// the folder must exist. kNoSocket on failure (nothing is left open then).
SocketHandle OpenLocalListeningSocket(const std::string& path, int backlog);

// Takes one pending connection, non-blocking; kNoSocket when none is waiting.
SocketHandle AcceptLocalSocket(SocketHandle listening);

// The user id of the process at the other end, as the kernel recorded it at connect time.
std::optional<unsigned> PeerUserId(SocketHandle socket);

// The user this process runs as (its effective user id).
unsigned OwnUserId();
// Its effective group id.
unsigned OwnGroupId();

// Connects to the path, waiting for the connection; kNoSocket on failure.
SocketHandle ConnectLocalSocket(const std::string& path);

// A datagram socket bound to the path (an abstract name when it begins with a zero byte),
// non-blocking: the receiving end of what
// NotifyServiceManager sends, for whatever stands in for the service manager. ReceiveNow takes
// one datagram at a time.
SocketHandle OpenLocalDatagramSocket(const std::string& path);

// Removes the socket file at the path if it is one; other files are left alone.
void RemoveLocalSocketFile(const std::string& path);

}  // namespace ledgerhub::platform
