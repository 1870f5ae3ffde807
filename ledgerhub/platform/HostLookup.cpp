/*
 * Resolves a host name to one dotted IPv4 address by asking getaddrinfo for IPv4 only and taking
 * the head of its list.
 */
#include "ledgerhub/platform/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace ledgerhub::platform {

std::optional<std::string> LookUpIPv4(const std::string& hostName) {
    if (hostName.empty()) return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from repeating each address for every type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
    std::optional<std::string> found;
    if (list != nullptr && list->ai_addr != nullptr && list->ai_addr->sa_family == AF_INET) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) found = text;
    }
    // found holds its own copy of the text, so the list can go.
    freeaddrinfo(list);
    return found;
}

}  // namespace ledgerhub::platform
