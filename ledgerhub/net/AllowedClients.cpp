/*
 * Parses the setting once, in the constructor, into pairs of address and prefix length, and sets
 * aside entries that fail. Allows then compares the peer's leading bits with each pair until one
 * matches. IPv4 and IPv6 entries share one form, so a single comparison serves both.
 */
#include "ledgerhub/net/AllowedClients.h"

#include <optional>

#include "ledgerhub/platform/CodePage.h"

namespace ledgerhub::net {

namespace {

constexpr std::u16string_view kBlanks = u" \t";

std::u16string_view Trimmed(std::u16string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    // Without this exit a text of blanks only would make substr throw.
    if (first == std::u16string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Decimal digits only, so "+8", " 8" or "0x8" are not read as a length.
std::optional<int> PrefixLength(std::string_view text, int most) {
    // Three digits at most keep the value within 999, so it cannot overflow before the range test.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

}  // namespace

CAllowedClients::CAllowedClients(std::u16string_view setting) : m_everyone(false) {
    while (!setting.empty()) {
        const auto comma = setting.find(u',');
        const std::u16string_view entry = Trimmed(setting.substr(0, comma));
        setting =
            comma == std::u16string_view::npos ? std::u16string_view() : setting.substr(comma + 1);
        if (entry.empty()) continue;
        const std::string text = platform::WideToUtf8(entry);
        const auto slash = text.find('/');
        const std::string_view host = std::string_view(text).substr(0, slash);
        const auto address = platform::ParseIpAddress(host);
        const bool v4 = platform::IsIpv4Text(host);
        Network network{};
        // An entry without a slash is one host and keeps the full length.
        std::optional<int> prefix = v4 ? 32 : 128;
        if (slash != std::string::npos)
            prefix = PrefixLength(std::string_view(text).substr(slash + 1), v4 ? 32 : 128);
        if (!address || !prefix) {
            m_malformed.emplace_back(entry);
            continue;
        }
        network.address = *address;
        network.prefixBits = v4 ? platform::kIpv4MappedBits + *prefix : *prefix;
        m_networks.push_back(network);
    }
}

bool CAllowedClients::Allows(std::string_view address) const {
    if (m_everyone) return true;
    const auto peer = platform::ParseIpAddress(address);
    if (!peer) return false;
    for (const Network& network : m_networks)
        if (platform::SamePrefix(*peer, network.address, network.prefixBits)) return true;
    return false;
}

}  // namespace ledgerhub::net
