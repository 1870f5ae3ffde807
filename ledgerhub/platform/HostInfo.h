#pragma once
// This machine's own names and addresses. Safe to call from any thread.

#include <string>
#include <vector>

namespace ledgerhub::platform {

// The host name (the computer name).
std::string HostName();

// Numeric addresses of this machine's interfaces that are up, IPv4 first, in interface order.
std::vector<std::string> LocalAddresses();

// True for "127.0.0.1", "localhost", "::1", the host name (any case) and the local addresses.
bool IsThisMachine(const std::string& nameOrAddress);

}  // namespace ledgerhub::platform
