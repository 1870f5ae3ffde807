#pragma once
// What the monitor panel needs from the console window that hosts it: the online list with its
// kick, hiding to the tray, and the server's name and address. The console implements it;
// everything runs on the console's thread.

#include <string>
#include <vector>

#include "ledgerhub/net/OnlineClients.h"

namespace ledgerhub::ui {

class IPanelHost {
public:
    virtual ~IPanelHost() = default;
    // In order of login: the display order.
    virtual const std::vector<net::OnlineClient>& Clients() const = 0;
    // Kicks the client of this visible row once the operator confirms; true when kicked.
    virtual bool KickClient(int row) = 0;
    virtual void HideToTray() = 0;
    // Looks the server's name and address up again.
    virtual void RefreshServerInfo() = 0;
    virtual const std::u16string& ServerName() const = 0;
    virtual const std::u16string& ServerIp() const = 0;
};

}  // namespace ledgerhub::ui
