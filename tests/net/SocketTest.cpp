/*
 * Checks the return values of the socket functions on the loopback address: failure for sockets
 * that are missing or closed, and distinct results for no data yet, data and a closed peer. Each
 * test opens its own listener on port 0, so the system picks a free port.
 */
#include "ledgerhub/platform/Socket.h"

#include <gtest/gtest.h>

#include <array>

namespace ledgerhub::platform {
namespace {

TEST(SocketTest, PollFailsForAMissingOrClosedSocket) {
    SocketPollEntry missing{.socket = kNoSocket};
    EXPECT_EQ(PollSockets({&missing, 1}, 0), -1);
    const SocketHandle closed = OpenListeningSocket(0, 1);
    ASSERT_NE(closed, kNoSocket);
    CloseSocket(closed);
    SocketPollEntry stale{.socket = closed};
    EXPECT_EQ(PollSockets({&stale, 1}, 0), -1);
}

TEST(SocketTest, ConnectFailsWithoutAListener) {
    const SocketHandle listening = OpenListeningSocket(0, 1);
    ASSERT_NE(listening, kNoSocket);
    // Asked for while the socket is still open; once it is closed, this is a port where nothing
    // listens.
    const std::uint16_t port = SocketLocalPort(listening);
    CloseSocket(listening);
    EXPECT_EQ(ConnectSocket("127.0.0.1", port), kNoSocket);
    EXPECT_EQ(ConnectSocket("not an address", port), kNoSocket);
}

TEST(SocketTest, ReceiveTellsNothingYetFromDataAndFromClose) {
    const SocketHandle listening = OpenListeningSocket(0, 1);
    ASSERT_NE(listening, kNoSocket);
    const SocketHandle client = ConnectSocket("127.0.0.1", SocketLocalPort(listening));
    ASSERT_NE(client, kNoSocket);
    SocketPollEntry pending{.socket = listening};
    // Waits until the connection is pending, because AcceptSocket does not wait and would
    // otherwise find nothing.
    ASSERT_EQ(PollSockets({&pending, 1}, 10'000), 1);
    const SocketHandle server = AcceptSocket(listening);
    ASSERT_NE(server, kNoSocket);
    EXPECT_EQ(AcceptSocket(listening), kNoSocket);  // nothing more waiting, and no wait

    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(ReceiveNow(server, buffer.data(), buffer.size()), kSocketWouldBlock);
    SocketPollEntry idle{.socket = server};
    EXPECT_EQ(PollSockets({&idle, 1}, 0), 0);
    EXPECT_FALSE(idle.readable);

    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    ASSERT_EQ(SendNow(client, bytes.data(), bytes.size()), 3);
    SocketPollEntry ready{.socket = server};
    ASSERT_EQ(PollSockets({&ready, 1}, 10'000), 1);
    EXPECT_TRUE(ready.readable);
    EXPECT_EQ(ReceiveNow(server, buffer.data(), buffer.size()), 3);

    CloseSocket(client);
    SocketPollEntry closed{.socket = server};
    ASSERT_EQ(PollSockets({&closed, 1}, 10'000), 1);
    // A close by the peer also makes the socket readable. Only the receive that follows tells it
    // from data, by returning 0 instead of a byte count or kSocketWouldBlock.
    EXPECT_TRUE(closed.readable);
    EXPECT_EQ(ReceiveNow(server, buffer.data(), buffer.size()), 0);
    CloseSocket(server);
    CloseSocket(listening);
}

}  // namespace
}  // namespace ledgerhub::platform
