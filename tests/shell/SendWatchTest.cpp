/*
 * Checks that a send watch reports a connection once its full socket has room again. The fixture
 * joins two loopback sockets and fills the writer until it takes no more. The test then watches
 * the writer, drains the reader to make room and runs the Qt event loop until the callback has
 * recorded a serial.
 */
#include "ledgerhub/shell/SendWatch.h"

#include "ledgerhub/platform/Socket.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/OffscreenApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <vector>

namespace ledgerhub::shell {
namespace {

// A connected pair on loopback whose sending side is full.
class SendWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureOffscreenApplication();
        // Port 0 lets the system choose a free port, which SocketLocalPort then gives to the
        // connecting side.
        m_listening = platform::OpenListeningSocket(0, 1);
        ASSERT_NE(m_listening, platform::kNoSocket);
        m_reader = platform::ConnectSocket("127.0.0.1", platform::SocketLocalPort(m_listening));
        ASSERT_NE(m_reader, platform::kNoSocket);
        ASSERT_TRUE(test::CycleUntil([] {},
                                     [&] {
                                         // The assignment inside the condition keeps the accepted
                                         // socket; polling goes on while there is none.
                                         return (m_writer = platform::AcceptSocket(m_listening)) !=
                                                platform::kNoSocket;
                                     }));
        // Small buffers on both ends let the filling loop below stop after little data.
        ASSERT_TRUE(platform::LimitSocketBuffers(m_writer, 4096));
        ASSERT_TRUE(platform::LimitSocketBuffers(m_reader, 4096));
        const std::array<std::uint8_t, 1024> block{};
        // Stops at the first send that takes nothing, which is the full state the test starts
        // from.
        while (platform::SendNow(m_writer, block.data(), block.size()) > 0) {
        }
    }
    // GoogleTest calls this even after a failed assertion in SetUp, so handles may still be
    // kNoSocket.
    void TearDown() override {
        for (const auto socket : {m_reader, m_writer, m_listening}) {
            if (socket != platform::kNoSocket) platform::CloseSocket(socket);
        }
    }

    void DrainReader() {
        std::array<std::uint8_t, 65536> buffer{};
        while (platform::ReceiveNow(m_reader, buffer.data(), buffer.size()) > 0) {
        }
    }

    platform::SocketHandle m_listening = platform::kNoSocket;
    platform::SocketHandle m_reader = platform::kNoSocket;
    platform::SocketHandle m_writer = platform::kNoSocket;
};

TEST_F(SendWatchTest, CallsBackWithTheSerialOnceTheSocketTakesMoreUntilForgotten) {
    std::vector<platform::ConnectionSerial> calls;
    CSendWatch watch([&](platform::ConnectionSerial serial) { calls.push_back(serial); });
    watch.Watch(42, m_writer);
    // Watching the same serial again must not add a second entry.
    watch.Watch(42, m_writer);
    EXPECT_EQ(watch.Watched(), 1u);
    DrainReader();
    // No poll tick is involved: the event loop itself learns that the socket has room.
    ASSERT_TRUE(test::CycleUntil([] { QCoreApplication::processEvents(); },
                                 [&] { return !calls.empty(); }));
    EXPECT_EQ(calls.front(), 42u);
    watch.Forget(42);
    watch.Forget(42);
    EXPECT_EQ(watch.Watched(), 0u);
    // The callback may have run more than once by now, so the count is compared with itself rather
    // than with 1.
    const std::size_t before = calls.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), before);
}

}  // namespace
}  // namespace ledgerhub::shell
