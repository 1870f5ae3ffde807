#pragma once
// Says when the client listener gets its port and when another program holds it: a line in the
// program's messages (standard error) once clients can connect and one while the port is taken
// (the listener keeps trying every poll), and the service manager's readiness once listening.
// Each change is told once, not every poll. The console polls it; console thread only.

#include <cstdint>
#include <ostream>

namespace ledgerhub::control {

class CListenReport {
public:
    CListenReport(std::uint16_t port, std::ostream& messages);

    // listeningPort: the listener's port now, 0 while it has none.
    void Poll(std::uint16_t listeningPort);

private:
    enum class State { Unknown, Listening, Refused };

    std::uint16_t m_port;
    std::ostream& m_messages;
    State m_state = State::Unknown;
    bool m_readySent = false;
};

}  // namespace ledgerhub::control
