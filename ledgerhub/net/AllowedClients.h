#pragma once
// The devices that may restore, delete backups and change the schedule, as the AllowedClients
// setting lists them: addresses and networks ("192.168.1.10, 192.168.1.0/24, ::1, fd00::/8").
// No setting admits everyone; a setting without entries admits nobody. An entry that cannot be
// read is kept aside for the log and admits nobody. A value, safe to share once made.

#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/platform/IpAddress.h"

namespace ledgerhub::net {

class CAllowedClients {
public:
    // Everyone, as when the setting is absent.
    CAllowedClients() = default;
    // The setting's text: entries separated by commas, blanks around them ignored.
    explicit CAllowedClients(std::u16string_view setting);

    // The peer's address as the socket gives it; an IPv4-mapped IPv6 address meets the IPv4
    // entries. An address that cannot be read is allowed only when everyone is.
    bool Allows(std::string_view address) const;

    // The entries that were not an address or network, as written.
    const std::vector<std::u16string>& Malformed() const { return m_malformed; }

private:
    struct Network {
        platform::IpAddress address{};
        int prefixBits = 128;
    };

    bool m_everyone = true;
    std::vector<Network> m_networks;
    std::vector<std::u16string> m_malformed;
};

}  // namespace ledgerhub::net
