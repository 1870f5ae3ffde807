#include "ledgerhub/platform/LocalSocket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ledgerhub/platform/ServiceNotify.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

namespace fs = std::filesystem;

TEST(LocalSocketTest, OwnerOnlySocketTellsWhoIsCalling) {
    CTempFolder folder;
    const std::string path = folder.File("s");
    const platform::SocketHandle listening = platform::OpenLocalListeningSocket(path, 4);
    ASSERT_NE(listening, platform::kNoSocket);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform::AcceptLocalSocket(listening), platform::kNoSocket);

    const platform::SocketHandle client = platform::ConnectLocalSocket(path);
    ASSERT_NE(client, platform::kNoSocket);
    const platform::SocketHandle served = platform::AcceptLocalSocket(listening);
    ASSERT_NE(served, platform::kNoSocket);
    EXPECT_EQ(platform::PeerUserId(served), platform::OwnUserId());
    EXPECT_EQ(platform::SendNow(client, "ping\n", 5), 5);
    char buffer[8] = {};
    EXPECT_EQ(platform::ReceiveNow(served, buffer, sizeof buffer), 5);
    platform::CloseSocket(served);
    platform::CloseSocket(client);
    platform::CloseSocket(listening);
}

TEST(LocalSocketTest, OnlyADeadServersSocketFileIsReplaced) {
    CTempFolder folder;
    const std::string path = folder.File("s");
    const platform::SocketHandle first = platform::OpenLocalListeningSocket(path, 4);
    ASSERT_NE(first, platform::kNoSocket);
    // Still answering: left alone.
    EXPECT_EQ(platform::OpenLocalListeningSocket(path, 4), platform::kNoSocket);
    // Its process gone, the file stays behind and is taken over.
    platform::CloseSocket(first);
    ASSERT_TRUE(fs::exists(path));
    const platform::SocketHandle second = platform::OpenLocalListeningSocket(path, 4);
    EXPECT_NE(second, platform::kNoSocket);
    platform::CloseSocket(second);
    platform::RemoveLocalSocketFile(path);
    EXPECT_FALSE(fs::exists(path));

    // Anything but a socket is never removed.
    const std::string file = folder.File("f");
    std::ofstream(file) << "data";
    EXPECT_EQ(platform::OpenLocalListeningSocket(file, 4), platform::kNoSocket);
    platform::RemoveLocalSocketFile(file);
    EXPECT_TRUE(fs::exists(file));

    EXPECT_EQ(platform::OpenLocalListeningSocket(folder.File(std::string(120, 'x')), 4),
              platform::kNoSocket);
    EXPECT_EQ(platform::ConnectLocalSocket(folder.File("missing")), platform::kNoSocket);
}

class ServiceNotifyTest : public ::testing::TestWithParam<bool> {};

TEST_P(ServiceNotifyTest, StateReachesTheManagersSocket) {
    const bool abstract = GetParam();
    CTempFolder folder;
    const std::string path = folder.File("notify");
    const platform::SocketHandle manager = platform::OpenLocalDatagramSocket(
        abstract ? std::string(1, '\0') + path : path);
    ASSERT_NE(manager, platform::kNoSocket);
    setenv("NOTIFY_SOCKET", ((abstract ? "@" : "") + path).c_str(), 1);
    EXPECT_TRUE(platform::NotifyServiceManager("READY=1\nSTATUS=listening"));
    unsetenv("NOTIFY_SOCKET");
    std::string received(64, '\0');
    const auto got = platform::ReceiveNow(manager, received.data(), received.size());
    ASSERT_GT(got, 0);
    EXPECT_EQ(received.substr(0, static_cast<std::size_t>(got)), "READY=1\nSTATUS=listening");
    platform::CloseSocket(manager);
}

INSTANTIATE_TEST_SUITE_P(PathAndAbstractName, ServiceNotifyTest, ::testing::Bool());

TEST(ServiceNotifyWithoutManagerTest, WithoutAManagerNothingIsSent) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(platform::NotifyServiceManager("READY=1"));
    for (const char* bad : {"", "relative/path", "@", "/no/such/socket"}) {
        setenv("NOTIFY_SOCKET", bad, 1);
        EXPECT_FALSE(platform::NotifyServiceManager("READY=1")) << bad;
    }
    unsetenv("NOTIFY_SOCKET");
}

}  // namespace
}  // namespace ledgerhub::test
