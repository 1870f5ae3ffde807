#pragma once
// Looking a host name up in the system's name service. Safe to call from any thread; it may wait
// for the name service.

#include <optional>
#include <string>

namespace ledgerhub::platform {

// The first IPv4 address the name service gives for the name, in dotted form; nullopt when the
// lookup fails or yields no IPv4 address.
std::optional<std::string> LookUpIPv4(const std::string& hostName);

}  // namespace ledgerhub::platform
