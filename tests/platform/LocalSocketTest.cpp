/*
 * Runs both ends of local sockets inside one process: a listening socket with its client, and a
 * datagram socket that plays the service manager. Calls that find nothing to do return at once,
 * which lets a single thread take turns at both ends. The notify and watchdog tests steer the code
 * through environment variables, which belong to the whole process, so they clear them again
 * before they end.
 */
#include "ledgerhub/platform/LocalSocket.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
    // Mode 0600. On Linux connecting to a socket file needs write permission on it, so other
    // ordinary users are kept out.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // With no client waiting, accept reports kNoSocket instead of blocking the test.
    EXPECT_EQ(platform::AcceptLocalSocket(listening), platform::kNoSocket);

    // The connection completes in the listen queue, before anyone accepts it; otherwise this
    // single thread would wait for itself.
    const platform::SocketHandle client = platform::ConnectLocalSocket(path);
    ASSERT_NE(client, platform::kNoSocket);
    const platform::SocketHandle served = platform::AcceptLocalSocket(listening);
    ASSERT_NE(served, platform::kNoSocket);
    // Client and server are the same process here, so the caller's user must be our own.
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
    // Closing the descriptor does not unlink the path, which gives the same leftover as a server
    // that died.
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

    // A Unix socket address holds 108 bytes on Linux, so a name of 120 characters cannot fit and
    // must be refused rather than cut short.
    EXPECT_EQ(platform::OpenLocalListeningSocket(folder.File(std::string(120, 'x')), 4),
              platform::kNoSocket);
    EXPECT_EQ(platform::ConnectLocalSocket(folder.File("missing")), platform::kNoSocket);
}

// The parameter picks the kind of address: false for a socket file, true for a name in Linux's
// abstract namespace.
class ServiceNotifyTest : public ::testing::TestWithParam<bool> {};

TEST_P(ServiceNotifyTest, StateReachesTheManagersSocket) {
    const bool abstract = GetParam();
    CTempFolder folder;
    const std::string path = folder.File("notify");
    // An abstract address begins with a zero byte, which an environment variable cannot carry, so
    // the variable spells it '@'. For /t/notify the socket binds "\0/t/notify" and NOTIFY_SOCKET
    // holds "@/t/notify".
    const platform::SocketHandle manager =
        platform::OpenLocalDatagramSocket(abstract ? std::string(1, '\0') + path : path);
    ASSERT_NE(manager, platform::kNoSocket);
    setenv("NOTIFY_SOCKET", ((abstract ? "@" : "") + path).c_str(), 1);
    EXPECT_TRUE(platform::NotifyServiceManager("READY=1\nSTATUS=listening"));
    unsetenv("NOTIFY_SOCKET");
    std::string received(64, '\0');
    // The datagram was queued when it was sent, so it can be read afterwards on the same thread,
    // and it arrives as one message with both lines.
    const auto got = platform::ReceiveNow(manager, received.data(), received.size());
    ASSERT_GT(got, 0);
    EXPECT_EQ(received.substr(0, static_cast<std::size_t>(got)), "READY=1\nSTATUS=listening");
    platform::CloseSocket(manager);
}

INSTANTIATE_TEST_SUITE_P(PathAndAbstractName, ServiceNotifyTest, ::testing::Bool());

TEST(ServiceNotifyWithoutManagerTest, WithoutAManagerNothingIsSent) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(platform::NotifyServiceManager("READY=1"));
    // Neither an empty value, a relative path nor a bare '@' is a usable address; the last entry
    // is well formed but nobody listens there. Each gives false.
    for (const char* bad : {"", "relative/path", "@", "/no/such/socket"}) {
        setenv("NOTIFY_SOCKET", bad, 1);
        EXPECT_FALSE(platform::NotifyServiceManager("READY=1")) << bad;
    }
    unsetenv("NOTIFY_SOCKET");
}

// The watchdog is ours only when the manager names our pid or none: a child that inherited the
// variables must not feed its parent's watchdog.
TEST(ServiceNotifyWithoutManagerTest, WatchdogPeriodIsHalfTheManagersIntervalForUsAlone) {
    const std::string own = std::to_string(getpid());
    // For pid 123 this is "1230", which a comparison of the leading digits alone would accept.
    const std::string ownWithMore = own + "0";
    struct Case {
        const char* interval;  // nullptr: unset
        const char* pid;
        // Half the interval, turned from microseconds into milliseconds: 60000000 is 60 s, so
        // 30000. An interval of 1 gives 1 rather than rounding down to 0, which means no watchdog,
        // and the largest 64-bit value is capped at 2147483647.
        long long expectedMs;
    } cases[] = {
        {nullptr, nullptr, 0},
        {"60000000", nullptr, 30'000},
        {"60000000", own.c_str(), 30'000},
        {"60000000", "1", 0},
        {"60000000", "", 0},
        {"60000000", ownWithMore.c_str(), 0},
        {"0", nullptr, 0},
        {"", nullptr, 0},
        {"-2000", nullptr, 0},
        {"3s", nullptr, 0},
        {"1", nullptr, 1},
        {"18446744073709551615", nullptr, 2'147'483'647},
    };
    for (const Case& row : cases) {
        const std::string label = std::string(row.interval ? row.interval : "(unset)") + " pid " +
                                  (row.pid ? row.pid : "(unset)");
        // A null entry has to unset the variable, or the value from the previous row would still
        // be in force.
        row.interval ? setenv("WATCHDOG_USEC", row.interval, 1) : unsetenv("WATCHDOG_USEC");
        row.pid ? setenv("WATCHDOG_PID", row.pid, 1) : unsetenv("WATCHDOG_PID");
        EXPECT_EQ(platform::WatchdogFeedPeriod().count(), row.expectedMs) << label;
    }
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
}

}  // namespace
}  // namespace ledgerhub::test
