#pragma once
// The operator's control channel of a running console: an owner-only Unix socket that takes
// one command line per connection ("status", "clients", "kick ROW", "bans", "health"), answers it
// and closes. Only the console's own user and root are served; the kernel names the peer. Like the
// client listener it has no thread of its own: the console polls it from its poll timer, and
// nothing in a poll waits for a peer. Console thread only; nothing here is thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/control/ControlConsole.h"
#include "ledgerhub/net/OnlineClients.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/Socket.h"

namespace ledgerhub::control {

class CControlServer {
public:
    // Operators are few; more peers at once are turned away until one is done.
    static constexpr std::size_t kMaxPeers = 4;
    // A peer that has not sent its whole line, or not taken its answer, by then is dropped.
    static constexpr std::uint64_t kPeerTimeoutMs = 10'000;

    CControlServer(IControlConsole& console, net::COnlineClients& clients,
                   const platform::IClock& clock);
    // Closes every connection and removes the socket file.
    ~CControlServer();
    CControlServer(const CControlServer&) = delete;
    CControlServer& operator=(const CControlServer&) = delete;

    // Listens on the path; false when the socket cannot be made (the console runs on without
    // its control channel then).
    bool Open(const std::string& path);
    const std::string& Path() const { return m_path; }

    // Accepts one waiting peer, reads what has arrived, answers whole command lines and sends
    // what the peers can take.
    void Poll();

    // The whole answer to one command line, as sent.
    std::string Answer(std::string_view line);

private:
    struct Peer {
        platform::SocketHandle socket = platform::kNoSocket;
        std::string input;
        std::string output;
        bool answered = false;
        std::uint64_t since = 0;
    };

    void AcceptPending();
    // False once the peer is done with or must be dropped.
    bool Serve(Peer& peer);
    std::string Status();
    std::string Clients() const;
    std::string Kick(std::string_view argument);
    std::string Bans() const;
    std::string Health();
    std::size_t BansInForce() const;

    IControlConsole& m_console;
    net::COnlineClients& m_clients;
    const platform::IClock& m_clock;
    std::string m_path;
    platform::SocketHandle m_listening = platform::kNoSocket;
    std::vector<Peer> m_peers;
};

}  // namespace ledgerhub::control
