#pragma once
// Tells the service manager about the program's state the way systemd's sd_notify does: one
// datagram of "NAME=value" lines to the socket named by $NOTIFY_SOCKET (a path, or an abstract
// name written with a leading '@'). Without that variable there is no service manager to tell.
// Safe to call from any thread.

#include <string_view>

namespace ledgerhub::platform {

// True when the datagram went out; false without $NOTIFY_SOCKET or when sending fails.
bool NotifyServiceManager(std::string_view state);

}  // namespace ledgerhub::platform
