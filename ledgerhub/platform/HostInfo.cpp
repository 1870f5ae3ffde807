/*
 * Tells whether a name or address means this machine by comparing lower-cased text with the
 * loopback forms, then the host name, then the interface addresses, so the system is asked only
 * when the cheaper checks fail.
 */
#include "ledgerhub/platform/HostInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include "ledgerhub/platform/Text.h"

namespace ledgerhub::platform {

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is held back and stays zero, so even a name cut to fit is terminated.
    if (gethostname(name, sizeof(name) - 1) != 0) return {};
    return name;
}

std::vector<std::string> LocalAddresses() {
    std::vector<std::string> v4, v6;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (const ifaddrs* each = list; each != nullptr; each = each->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before its
        // family is read.
        if (each->ifa_addr == nullptr || !(each->ifa_flags & IFF_UP)) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (each->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr);
            if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) v4.push_back(text);
        } else if (each->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(each->ifa_addr);
            if (inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof(text))) v6.push_back(text);
        }
    }
    freeifaddrs(list);
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

bool IsThisMachine(const std::string& nameOrAddress) {
    const std::string wanted = LowerAscii(nameOrAddress);
    if (wanted.empty()) return false;
    if (wanted == "127.0.0.1" || wanted == "localhost" || wanted == "::1") return true;
    const std::string host = LowerAscii(HostName());
    // For a host "pc1.example.org" both the full name and "pc1" match; without a dot, find gives
    // npos and substr keeps the whole name.
    if (!host.empty() && (wanted == host || wanted == host.substr(0, host.find('.')))) return true;
    const auto addresses = LocalAddresses();
    // Addresses match as text, so an IPv6 address must be written the way inet_ntop writes it.
    return std::find(addresses.begin(), addresses.end(), wanted) != addresses.end();
}

}  // namespace ledgerhub::platform
