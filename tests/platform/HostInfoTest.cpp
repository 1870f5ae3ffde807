/*
 * Checks that the host's own names and addresses are recognised as this machine, and that near
 * misses are refused.
 */
#include "ledgerhub/platform/HostInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ledgerhub::platform {
namespace {

TEST(HostInfoTest, ThisMachineByNameOrAddress) {
    std::vector<std::string> ours = {"127.0.0.1", "localhost", "LocalHost", "::1", HostName()};
    for (const auto& address : LocalAddresses()) ours.push_back(address);
    for (const auto& each : ours) EXPECT_TRUE(IsThisMachine(each)) << each;

    for (const char* other : {"", "192.0.2.1", "example.invalid", "127.0.0.1 ", "localhost2"})
        EXPECT_FALSE(IsThisMachine(other)) << other;
}

TEST(HostInfoTest, LoopbackIsAmongTheAddresses) {
    const auto addresses = LocalAddresses();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    EXPECT_FALSE(HostName().empty());
}

}  // namespace
}  // namespace ledgerhub::platform
