#include "ledgerhub/control/ListenReport.h"

#include <string>

#include "ledgerhub/platform/ServiceNotify.h"

namespace ledgerhub::control {

CListenReport::CListenReport(std::uint16_t port, std::ostream& messages)
    : m_port(port), m_messages(messages) {}

void CListenReport::Poll(std::uint16_t listeningPort) {
    const State now = listeningPort != 0 ? State::Listening : State::Refused;
    if (now == m_state) return;
    m_state = now;
    if (now == State::Listening) {
        // The port actually listened on, which differs from the one asked for only when that
        // was 0 (any free port).
        const std::string port = std::to_string(listeningPort);
        m_messages << "ledgerhub: listening on port " << port << std::endl;
        // Readiness is told once; later changes only update the status line.
        platform::NotifyServiceManager(m_readySent ? "STATUS=listening on port " + port
                                                   : "READY=1\nSTATUS=listening on port " + port);
        m_readySent = true;
        return;
    }
    const std::string port = std::to_string(m_port);
    m_messages << "ledgerhub: port " << port
               << " is in use by another program; clients cannot connect until it is free "
                  "(ledgerhub keeps trying)"
               << std::endl;
    platform::NotifyServiceManager("STATUS=port " + port + " in use by another program; retrying");
}

}  // namespace ledgerhub::control
