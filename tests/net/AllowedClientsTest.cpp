#include "ledgerhub/net/AllowedClients.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ledgerhub::net {
namespace {

TEST(AllowedClientsTest, AddressesMeetTheirEntries) {
    struct Case {
        std::u16string setting;
        std::string address;
        bool allowed;
    } cases[] = {
        // One address, v4 and v6, and what lies beside it.
        {u"192.168.1.10", "192.168.1.10", true},
        {u"192.168.1.10", "192.168.1.11", false},
        {u"::1", "::1", true},
        {u"::1", "::2", false},
        // Networks, their edges and the full lengths.
        {u"192.168.1.0/24", "192.168.1.255", true},
        {u"192.168.1.0/24", "192.168.2.0", false},
        {u"10.0.0.0/31", "10.0.0.1", true},
        {u"10.0.0.0/31", "10.0.0.2", false},
        {u"192.168.1.10/32", "192.168.1.10", true},
        {u"192.168.1.10/32", "192.168.1.11", false},
        {u"fd00::/8", "fdff:1::5", true},
        {u"fd00::/8", "fe80::1", false},
        {u"fd00::1/128", "fd00::1", true},
        {u"fd00::1/128", "fd00::2", false},
        {u"0.0.0.0/0", "203.0.113.7", true},
        {u"::/0", "2001:db8::1", true},
        // An IPv4 peer seen through an IPv6 socket meets the IPv4 entries, and only them.
        {u"192.168.1.10", "::ffff:192.168.1.10", true},
        {u"192.168.1.0/24", "::ffff:192.168.1.77", true},
        {u"192.168.1.0/24", "::ffff:192.168.2.77", false},
        {u"0.0.0.0/0", "2001:db8::1", false},
        {u"::ffff:192.168.1.10", "192.168.1.10", true},
        // Lists, blanks, and a list that is there but empty.
        {u" 10.0.0.1 ,\t192.168.1.0/24, ::1", "192.168.1.3", true},
        {u"10.0.0.1,,::1,", "::1", true},
        {u"", "127.0.0.1", false},
        {u" , ", "127.0.0.1", false},
        // A peer whose address cannot be read is nobody's.
        {u"0.0.0.0/0", "", false},
        {u"0.0.0.0/0", "localhost", false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(CAllowedClients(each.setting).Allows(each.address), each.allowed)
            << std::string(each.setting.begin(), each.setting.end()) << " / " << each.address;
    }
}

TEST(AllowedClientsTest, NoSettingAdmitsEveryone) {
    for (const char* address : {"192.168.1.10", "::1", ""})
        EXPECT_TRUE(CAllowedClients().Allows(address));
}

// An entry that cannot be read admits nobody: taken as "all" or as a shorter prefix it would
// open what the operator meant to close.
TEST(AllowedClientsTest, MalformedEntriesAreSetAsideAndAdmitNobody) {
    const std::vector<std::u16string> malformed = {u"192.168.1.0/33",
                                                   u"fd00::/129",
                                                   u"192.168.1.0/",
                                                   u"/24",
                                                   u"192.168.1.0/-1",
                                                   u"192.168.1.0/+8",
                                                   u"192.168.1.0/0x8",
                                                   u"192.168.01.10",
                                                   u"192.168.1",
                                                   u"host.lan",
                                                   u"fe80::1%eth0",
                                                   u"192.168.1.0/24/8",
                                                   u"*",
                                                   u"192.168.1.10 192.168.1.11"};
    for (const std::u16string& entry : malformed) {
        const CAllowedClients allowed(u"10.0.0.1, " + entry);
        EXPECT_EQ(allowed.Malformed(), std::vector<std::u16string>{entry})
            << std::string(entry.begin(), entry.end());
        EXPECT_TRUE(allowed.Allows("10.0.0.1"));
        for (const char* other : {"192.168.1.10", "192.168.1.11", "fd00::1", "fe80::1", "8.8.8.8"})
            EXPECT_FALSE(allowed.Allows(other)) << std::string(entry.begin(), entry.end());
    }
}

}  // namespace
}  // namespace ledgerhub::net
