#pragma once
// The operator's control channel of a running console: an owner-only Unix socket that takes
// one command line per connection ("status", "clients", "kick ROW", "bans", "health", "drill"),
// answers it and closes. A drill is answered later: the console runs it as a job and hands its
// outcome to AnswerDrill, and the peer waits for it as long as it stays connected. Only the
// console's own user and root are served; the kernel names the peer. Like the client listener it
// has no thread of its own: the console polls it from its poll timer, and nothing in a poll
// waits for a peer. Console thread only; nothing here is thread-safe.

#include <cstddef>
#include <cstdint>
#include <set>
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
    // A peer that has not sent its whole line, or not taken its answer, by then is dropped. One
    // waiting for its drill is not: the drill's job always ends and answers.
    static constexpr std::uint64_t kPeerTimeoutMs = 10'000;
    // Peers waiting for a drill, on top of kMaxPeers, so waiting never bars status or kick; and
    // drills running at once, whether their peers wait or have left.
    static constexpr std::size_t kMaxDrillPeers = 2;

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

    // The outcome of the drill started with the ticket; dropped when its peer has gone.
    void AnswerDrill(std::uint64_t ticket, const DrillReport& report);
    // The status that StartStatus began with the ticket; dropped when its peer has gone.
    void AnswerStatus(std::uint64_t ticket, const ConsoleStatus& status);

private:
    struct Peer {
        platform::SocketHandle socket = platform::kNoSocket;
        std::string input;
        std::string output;
        bool answered = false;
        std::uint64_t since = 0;
        // The ticket of the drill it waits for; 0: none.
        std::uint64_t drill = 0;
        // The ticket of the status it waits for, and whether it asked for health; 0: none.
        std::uint64_t status = 0;
        bool health = false;
    };

    void AcceptPending();
    // False once the peer is done with or must be dropped.
    bool Serve(Peer& peer);
    // Reads the peer's line, or, while it waits for a drill, whether it is still there.
    bool Receive(Peer& peer);
    // Starts the drill of a "drill" line, or answers why not.
    void StartDrill(Peer& peer, std::string_view line);
    std::string Recover(std::string_view line);
    std::size_t DrillPeers() const;
    std::string Status();
    std::string StatusText(const ConsoleStatus& status) const;
    std::string HealthText(const ConsoleStatus& status) const;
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
    std::uint64_t m_lastDrill = 0;
    std::uint64_t m_lastStatus = 0;
    std::set<std::uint64_t> m_drillsRunning;  // tickets handed out and not yet answered
};

}  // namespace ledgerhub::control
