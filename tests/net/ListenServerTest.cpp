/*
 * Drives a real listening server and real client sockets from one thread: nothing is accepted,
 * read, answered or closed until the test runs Poll or calls a server method itself. Limits on
 * time are tested by adding to the fake clock, which the server reads, so a minute of silence
 * costs no waiting. Checks then look at the server's connection list, at the sockets recorded in
 * gone, and at what the client sees on its own end. Because closing drops a connection from the
 * list, tests take its socket handle beforehand.
 */
#include "ledgerhub/net/ListenServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <memory>
#include <vector>

#include "tests/net/NetTestSupport.h"
#include "tests/support/ProtocolClient.h"

namespace ledgerhub::test {
namespace {

class ListenServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so tests never compete for a fixed one; clients ask
    // for it through ListeningPort.
    void SetUp() override { ASSERT_TRUE(server.Listen(0)); }

    // Sends a keepalive and waits for its reply: the connection is served.
    bool Served(CProtocolClient& client) {
        // Waiting for the reply polls the server, so this call also gives other connections the
        // chance to be closed as idle.
        if (!client.Send(BareRequest(net::CMD_KEEPALIVE))) return false;
        const auto reply = PollForReply(server, client);
        return reply && reply->Command() == net::CMD_KEEPALIVE_REPLY;
    }

    // Must stay declared before server, which is constructed with a reference to it.
    CFakeClock clock;
    CRecordingHandler server{clock};
};

TEST_F(ListenServerTest, The65thConnectionIsClosedAtOnceAndThe64KeepWorking) {
    std::vector<std::unique_ptr<CProtocolClient>> clients;
    for (std::size_t i = 0; i < net::CListenServer::kMaxConnections; ++i) {
        clients.push_back(std::make_unique<CProtocolClient>());
        ASSERT_TRUE(ConnectAccepted(server, *clients.back())) << i;
    }
    CProtocolClient extra;
    // ConnectAccepted would time out here: it waits for the connection count to rise, and a full
    // server never lets it.
    ASSERT_TRUE(extra.Connect(server.ListeningPort()));
    ASSERT_TRUE(PollUntil(server, [&] { return extra.PeerClosed(); }));
    EXPECT_FALSE(extra.TryRead());
    EXPECT_EQ(server.Connections().size(), net::CListenServer::kMaxConnections);
    for (auto& client : clients) EXPECT_TRUE(Served(*client));
}

TEST_F(ListenServerTest, AClientReadingALongReplyIsNotIdleThoughItSendsNothing) {
    CProtocolClient reader;
    ASSERT_TRUE(ConnectAccepted(server, reader));
    const net::CClientConn& connection = *server.Connections().front();
    // Small buffers on both ends make the replies pile up in the connection's own unsent queue
    // instead of disappearing into the system's buffers.
    ASSERT_TRUE(platform::LimitSocketBuffers(reader.Socket(), 4096));
    ASSERT_TRUE(platform::LimitSocketBuffers(connection.Socket(), 4096));
    std::size_t frames = 0;
    while (connection.Unsent().Size() < 64 * 1024) {
        ASSERT_GT(server.SendBackupReply(connection.Serial(), 1, u"备份成功!"), 0u);
        // Stops the loop if the unsent queue never reaches 64 KiB.
        ASSERT_LT(++frames, 100'000u);
    }
    // Every 20 s of the clock the reader takes some of the queued replies: the connection
    // stays although nothing has been received from it for far longer than 30 s.
    std::size_t read = 0;
    for (int step = 0; step < 3; ++step) {
        clock.nowMs += 20'000;
        const std::size_t queued = connection.Unsent().Size();
        // Reading makes room and the next Poll sends into it, so a shrinking unsent queue proves
        // progress. The empty check comes first because the connection reference must not be used
        // once the server has dropped it.
        ASSERT_TRUE(PollUntil(server, [&] {
            while (reader.TryRead()) ++read;
            return server.Connections().empty() || connection.Unsent().Size() < queued;
        })) << step;
        ASSERT_EQ(server.Connections().size(), 1u) << "closed as idle at step " << step;
    }
    // Draining every reply first leaves nothing to send, so the silence that follows has no
    // progress to count as activity.
    ASSERT_TRUE(PollUntil(server, [&] {
        while (reader.TryRead()) ++read;
        return read == frames;
    }));
    // A peer that neither sends nor reads is idle as before.
    clock.nowMs += 30'001;
    EXPECT_TRUE(PollUntil(server, [&] { return server.Connections().empty(); }));
}

TEST_F(ListenServerTest, SilenceOfMoreThan30SecondsCloses) {
    CProtocolClient silent, talking;
    ASSERT_TRUE(ConnectAccepted(server, silent));
    ASSERT_TRUE(ConnectAccepted(server, talking));
    const platform::SocketHandle silentSocket = server.Connections()[0]->Socket();
    for (int step = 0; step < 3; ++step) {
        clock.nowMs += 20'000;
        ASSERT_TRUE(Served(talking)) << step;
        // After step 0 the silent client is 20 s old and still open. Step 1 brings it to 40 s,
        // past the limit, so the count of two holds only here.
        if (step == 0) {
            EXPECT_EQ(server.Connections().size(), 2u);
        }
    }
    ASSERT_TRUE(PollUntil(server, [&] { return silent.PeerClosed(); }));
    // Exactly one entry also shows that the talking client was never closed.
    EXPECT_EQ(server.gone, std::vector<platform::SocketHandle>{silentSocket});
    EXPECT_TRUE(Served(talking));
}

TEST_F(ListenServerTest, ThirtySecondsExactlyIsNotIdle) {
    CProtocolClient client;
    ASSERT_TRUE(ConnectAccepted(server, client));
    clock.nowMs += net::CClientConn::kIdleLimitMs;
    // One Poll is enough, as the idle check depends on the fake clock and not on network timing.
    // At exactly the limit the connection stays; one millisecond more closes it.
    server.Poll();
    EXPECT_EQ(server.Connections().size(), 1u);
    clock.nowMs += 1;
    server.Poll();
    EXPECT_TRUE(server.Connections().empty());
}

TEST_F(ListenServerTest, IdleConnectionsCloseOnePerCycleEarliestFirst) {
    CProtocolClient first, second;
    ASSERT_TRUE(ConnectAccepted(server, first));
    ASSERT_TRUE(ConnectAccepted(server, second));
    const platform::SocketHandle firstSocket = server.Connections()[0]->Socket();
    const platform::SocketHandle secondSocket = server.Connections()[1]->Socket();
    // Both connections are now overdue together, so the order and the one-per-cycle pace show in
    // gone after each single Poll.
    clock.nowMs += 31'000;
    server.Poll();
    EXPECT_EQ(server.gone, std::vector<platform::SocketHandle>{firstSocket});
    server.Poll();
    EXPECT_EQ(server.gone, (std::vector<platform::SocketHandle>{firstSocket, secondSocket}));
}

TEST_F(ListenServerTest, PeerCloseRemovesTheConnection) {
    CProtocolClient client;
    ASSERT_TRUE(ConnectAccepted(server, client));
    const platform::SocketHandle socket = server.Connections()[0]->Socket();
    client.Close();
    ASSERT_TRUE(PollUntil(server, [&] { return server.Connections().empty(); }));
    EXPECT_EQ(server.gone, std::vector<platform::SocketHandle>{socket});
}

TEST_F(ListenServerTest, AClosedPeerEndsTheReceiveStepOfItsCycle) {
    CProtocolClient closing, sending;
    ASSERT_TRUE(ConnectAccepted(server, closing));
    ASSERT_TRUE(ConnectAccepted(server, sending));
    closing.Close();
    ASSERT_TRUE(sending.Send(BareRequest(net::CMD_KEEPALIVE)));
    // Both sockets have something to report before the step runs.
    std::array<platform::SocketPollEntry, 2> entries{};
    // The step is empty because a Poll here would consume the very events being waited for.
    // Entries are rebuilt on each try so no earlier result lingers.
    ASSERT_TRUE(CycleUntil([] {},
                           [&] {
                               for (std::size_t i = 0; i < entries.size(); ++i) {
                                   entries[i] = {.socket = server.Connections()[i]->Socket()};
                               }
                               return platform::PollSockets(entries, 0) == 2;
                           }));
    // Only the receive step runs, without parsing, so received bytes stay countable in Size. The
    // closed peer is first in the list and ends the step before the second socket is read.
    server.ReceivePending();
    ASSERT_EQ(server.Connections().size(), 1u);
    EXPECT_EQ(server.Connections()[0]->Size(), 0u);
    server.ReceivePending();
    EXPECT_EQ(server.Connections()[0]->Size(), 4u);
}

TEST_F(ListenServerTest, CloseBySocketClosesOnlyThatConnection) {
    CProtocolClient first, second;
    ASSERT_TRUE(ConnectAccepted(server, first));
    ASSERT_TRUE(ConnectAccepted(server, second));
    const platform::SocketHandle secondSocket = server.Connections()[1]->Socket();
    server.CloseBySocket(net::ClientIdOf(secondSocket));
    EXPECT_EQ(server.gone, std::vector<platform::SocketHandle>{secondSocket});
    ASSERT_TRUE(PollUntil(server, [&] { return second.PeerClosed(); }));
    EXPECT_TRUE(Served(first));
    // The id no longer matches an open connection, so the repeated call must leave the first one
    // alone.
    server.CloseBySocket(net::ClientIdOf(secondSocket));
    EXPECT_EQ(server.Connections().size(), 1u);
}

TEST_F(ListenServerTest, QueueBeyondOneMebibyteCloses) {
    // Zero-length headers cost two bytes per cycle while 4096 arrive: the queue only grows.
    constexpr std::size_t kOneMebibyte = 1024 * 1024;
    CProtocolClient client;
    ASSERT_TRUE(ConnectAccepted(server, client));
    const std::vector<std::uint8_t> zeros(64 * 1024, 0);
    std::size_t largestOpenQueue = 0;
    // Each cycle adds at most 4096 - 2 = 4094 bytes, so reaching 1,048,576 takes at least 257
    // cycles, hence the longer timeout. The second half of the condition ends the loop early if
    // the limit is not enforced.
    ASSERT_TRUE(CycleUntil(
        [&] {
            client.SendSome(zeros);
            server.Poll();
            if (!server.Connections().empty())
                largestOpenQueue = std::max(largestOpenQueue, server.Connections().front()->Size());
        },
        [&] { return server.Connections().empty() || largestOpenQueue > kOneMebibyte; }, 120'000));
    // Open up to the limit, closed as soon as one receive takes the queue past it.
    EXPECT_LE(largestOpenQueue, kOneMebibyte);
    // The last size seen open is within one receive of the limit, above 1,048,576 - 4096 =
    // 1,044,480; the bound of 1,040,384 leaves a further 4096 of slack.
    EXPECT_GT(largestOpenQueue, kOneMebibyte - 2 * 4096);
    EXPECT_TRUE(server.Connections().empty());
    EXPECT_TRUE(PollUntil(server, [&] { return client.PeerClosed(); }));
}

// Does without the fixture, whose SetUp would already have the server listening before the port
// could be occupied.
TEST(ListenServerPortTest, ListensAgainEveryCycleUntilThePortIsFree) {
    const platform::SocketHandle holder = platform::OpenListeningSocket(0, 1);
    ASSERT_NE(holder, platform::kNoSocket);
    const std::uint16_t port = platform::SocketLocalPort(holder);
    CFakeClock clock;
    CRecordingHandler server{clock};

    EXPECT_FALSE(server.Listen(port));
    for (int i = 0; i < 3; ++i) server.Poll();
    // Three polls give three events, one per failed retry; the failed Listen call itself adds
    // none.
    EXPECT_EQ(server.events, (std::vector<int>(3, net::EVENT_LISTEN_REPLACED)));
    EXPECT_EQ(server.ListeningPort(), 0);

    platform::CloseSocket(holder);
    ASSERT_TRUE(PollUntil(server, [&] { return server.ListeningPort() == port; }));
    CProtocolClient client;
    ASSERT_TRUE(ConnectAccepted(server, client));
    ASSERT_TRUE(client.Send(BareRequest(net::CMD_KEEPALIVE)));
    EXPECT_TRUE(PollForReply(server, client));
}

}  // namespace
}  // namespace ledgerhub::test
