#pragma once
// Tells the service manager about the program's state the way systemd's sd_notify does: one
// datagram of "NAME=value" lines to the socket named by $NOTIFY_SOCKET (a path, or an abstract
// name written with a leading '@'). Without that variable there is no service manager to tell.
// Safe to call from any thread.

#include <chrono>
#include <string_view>

namespace ledgerhub::platform {

// True when the datagram went out; false without $NOTIFY_SOCKET or when sending fails.
bool NotifyServiceManager(std::string_view state);

// How often to send "WATCHDOG=1": half the interval in $WATCHDOG_USEC, as sd_watchdog_enabled
// advises, from 1 ms to 2^31-1 ms (what a timer's int holds). Zero when the manager watches no
// process, or another one ($WATCHDOG_PID not ours: the variables came from a parent).
std::chrono::milliseconds WatchdogFeedPeriod();

}  // namespace ledgerhub::platform
