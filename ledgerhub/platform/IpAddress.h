#pragma once
// IP addresses as the client allow-list compares them: IPv4 and IPv6 in one 16-byte form, an IPv4
// address as its IPv4-mapped IPv6 address (::ffff:a.b.c.d), so a peer reached over either family
// meets the same entries. Pure functions, safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ledgerhub::platform {

using IpAddress = std::array<std::uint8_t, 16>;

// Bits of the 16-byte form before an IPv4 address begins.
inline constexpr int kIpv4MappedBits = 96;

// Dotted IPv4 ("192.168.1.10", no leading zeros) or IPv6 text ("fd00::1", "::ffff:10.0.0.1");
// nothing else: no names, no zones, no blanks.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

bool IsIpv4Text(std::string_view text);

// True when the first prefixBits bits (0 to 128) of both are equal.
bool SamePrefix(const IpAddress& a, const IpAddress& b, int prefixBits);

}  // namespace ledgerhub::platform
