/*
 * Turns address text into one 16-byte form with inet_pton and compares such forms by their leading
 * bits.
 */
#include "ledgerhub/platform/IpAddress.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace ledgerhub::platform {

bool IsIpv4Text(std::string_view text) {
    in_addr address{};
    return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
    // inet_pton needs a terminating zero, which a string_view does not promise.
    const std::string zeroEnded(text);
    IpAddress bytes{};
    in_addr v4{};
    if (inet_pton(AF_INET, zeroEnded.c_str(), &v4) == 1) {
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &v4, 4);
        return bytes;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, zeroEnded.c_str(), &v6) == 1) {
        std::memcpy(bytes.data(), &v6, bytes.size());
        return bytes;
    }
    return std::nullopt;
}

bool SamePrefix(const IpAddress& a, const IpAddress& b, int prefixBits) {
    for (std::size_t i = 0; i < a.size() && prefixBits > 0; ++i, prefixBits -= 8) {
        // With 100 bits, twelve bytes compare whole and the 4 bits left give mask 0xf0 for the
        // thirteenth.
        const unsigned mask = prefixBits >= 8 ? 0xffu : (0xffu << (8 - prefixBits)) & 0xffu;
        if ((a[i] & mask) != (b[i] & mask)) return false;
    }
    return true;
}

}  // namespace ledgerhub::platform
