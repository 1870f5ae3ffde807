#pragma once
// One connection to a ledgerhub server as a store client: sends request frames and waits for
// the reply of a given number. While it waits it sends a keep-alive now and then, because the
// server closes a connection that has been silent for 30 seconds and a backup or restore can
// take longer than that. One thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ledgerhub/platform/Socket.h"
#include "ledgerhubctl/ClientFrame.h"

namespace ledgerhub::ctl {

enum class AwaitEnd { Received, TimedOut, Closed, BadFrame };

class CStoreConnection {
public:
    static constexpr std::chrono::milliseconds kKeepAlivePeriod{10'000};

    explicit CStoreConnection(std::chrono::milliseconds keepAlivePeriod = kKeepAlivePeriod)
        : m_keepAlivePeriod(keepAlivePeriod) {}
    ~CStoreConnection();
    CStoreConnection(const CStoreConnection&) = delete;
    CStoreConnection& operator=(const CStoreConnection&) = delete;

    // host: an IPv4 address or a name that resolves to one. On failure `error` says why.
    bool Connect(const std::string& host, std::uint16_t port, std::string& error);
    // False when the connection fails before everything is sent.
    bool Send(const std::vector<std::uint8_t>& frame);

    // Waits for the next frame with this command; frames of other commands (keep-alive
    // replies) are passed over.
    AwaitEnd Await(std::uint16_t command, std::chrono::milliseconds timeout,
                   std::optional<CReceivedFrame>& frame);

private:
    // Takes in what has arrived; false once the peer has closed or failed.
    bool Pump();
    // A whole frame from the input, if one has arrived; BadFrame for a header no server sends.
    std::optional<CReceivedFrame> CutFrame(bool& bad);

    std::chrono::milliseconds m_keepAlivePeriod;
    platform::SocketHandle m_socket = platform::kNoSocket;
    std::vector<std::uint8_t> m_input;
};

}  // namespace ledgerhub::ctl
