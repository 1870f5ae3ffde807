#pragma once
// The clients that have logged in, in order of login (the panel's display order), and the client
// identities that the operator has kicked out, each barred from logging in for ten minutes.
// The console forwards its OnLogin, OnLogout, OnRefresh and OnClientGone handlers here, calls
// ExpireBans from its ban-sweep timer and KickClient from the panel's kick button.
// Console thread only; nothing here is thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/db/OperationLog.h"
#include "ledgerhub/net/ListenServer.h"
#include "ledgerhub/net/MessageBox.h"
#include "ledgerhub/net/PanelHooks.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::net {

struct OnlineClient {
    std::u16string operatorName;
    std::u16string clientName;
    std::u16string usageMode;
    std::int32_t instance = 0;
    std::u16string loginTime;   // "YYYY-MM-DD HH：MM", local time, full-width colon
    std::u16string updateTime;  // same format; set at login and by every refresh
    ClientId clientId = 0;
    // The connection's peer at login ("192.168.1.10").
    std::string address;
    // Tells logins apart, so that a row which has left the list is never taken for a newer one.
    std::uint64_t serial = 0;
};

// The client column of the panel: "name_instance", or the name alone for instance 0.
std::u16string ClientColumnText(std::u16string_view clientName, std::int32_t instance);

// Who a request came from, for the log: "192.168.1.10 (operator 店长, client 收银台1_1, usage
// 正式)", or "(not logged in)"; the client's texts made visible.
std::u16string ClientWho(std::string_view address, const OnlineClient* client);

struct KickBan {
    std::u16string operatorName;
    std::u16string clientName;
    std::u16string usageMode;
    std::int32_t instance = 0;
    // Monotonic milliseconds at which the ban ends. A 32-bit tick count would wrap after 49.7
    // days and could make a fresh ban void.
    std::uint64_t until = 0;
};

class COnlineClients {
public:
    static constexpr std::uint64_t kBanMs = 600'000;

    // The server is the console's, whose connections a kick closes; kicks are recorded in the
    // operation log, and with the client's identity in eventLog unless it is null.
    COnlineClients(const platform::IClock& clock, IPanelHooks& panel, IMessageBox& messageBox,
                   CListenServer& server, db::IOperationLog& operationLog,
                   platform::CProgramLog* eventLog = nullptr);

    // kLoginAccepted, kLoginAlreadyOnline or kLoginBanned. A connection holds at most one row:
    // an accepted login replaces the row its connection had (that identity goes offline).
    int OnLogin(SocketHandle socket, std::u16string_view operatorName,
                std::u16string_view usageMode, std::u16string_view clientName,
                std::int32_t instance);
    int AddClient(std::u16string_view operatorName, std::u16string_view usageMode,
                  std::u16string_view clientName, std::int32_t instance, ClientId id);
    // Logout keeps the connection; a closed connection takes its row with it.
    void OnLogout(SocketHandle socket);
    void OnClientGone(SocketHandle socket);
    // Removes every row of the connection.
    void RemoveClientById(ClientId id);
    // 1 when the connection's client is listed (its update time is set now), 0 when not.
    int OnRefresh(SocketHandle socket);

    // Kicks the client shown in this visible row (0 = top row) once the operator confirms:
    // bans its identity, removes it, closes its connection and records the kick. False when the
    // row is empty, the operator declines, or the client left while the question was open.
    bool KickClient(int row);
    // Kicks the client at this place of the online list (0 = first) without asking: the
    // operator has confirmed on the command line. False when no client is there.
    bool KickListed(std::size_t index);
    // Ends the first ban whose time has run out; one per call.
    void ExpireBans();

    const std::vector<OnlineClient>& Clients() const { return m_clients; }
    // The row of this connection; null when it has none.
    const OnlineClient* FindBySocket(SocketHandle socket) const;
    const std::vector<KickBan>& Bans() const { return m_bans; }

private:
    // The row of this connection.
    std::vector<OnlineClient>::iterator FindById(ClientId id);
    // Bans, removes, disconnects and records the kick of this listed client.
    void Kick(std::vector<OnlineClient>::iterator client);
    std::u16string LocalTimeText() const;

    const platform::IClock& m_clock;
    IPanelHooks& m_panel;
    IMessageBox& m_messageBox;
    CListenServer& m_server;
    db::IOperationLog& m_operationLog;
    platform::CProgramLog* m_eventLog;
    std::vector<OnlineClient> m_clients;
    std::vector<KickBan> m_bans;
    std::uint64_t m_nextSerial = 1;
};

}  // namespace ledgerhub::net
