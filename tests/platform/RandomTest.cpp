/*
 * Checks the byte order and text form of a Guid, the version bits and distinctness of generated
 * ones, and a large random fill.
 */
#include "ledgerhub/platform/Random.h"

#include <gtest/gtest.h>

#include <set>

namespace ledgerhub::platform {
namespace {

TEST(RandomTest, GuidBytesAreInMemoryOrder) {
    Guid guid;
    guid.data1 = 0x01020304;
    guid.data2 = 0x0506;
    guid.data3 = 0x0708;
    guid.data4 = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    // The first three fields are little-endian in memory, while the text shows them high digits
    // first.
    const std::array<std::uint8_t, 16> expected = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07,
                                                   0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    EXPECT_EQ(GuidBytes(guid), expected);
    EXPECT_EQ(GuidText(guid), u"{01020304-0506-0708-090A-0B0C0D0E0F10}");
}

TEST(RandomTest, NewGuidsAreRandomVersionFour) {
    std::set<std::array<std::uint8_t, 16>> seen;
    for (int i = 0; i < 1000; ++i) {
        const Guid guid = NewGuid();
        EXPECT_EQ(guid.data3 >> 12, 4);
        // The top two bits must be 10, so the byte lies between 0x80 and 0xBF.
        EXPECT_EQ(guid.data4[0] & 0xC0, 0x80);
        seen.insert(GuidBytes(guid));
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(RandomTest, RandomBytesFillLargeBuffers) {
    std::vector<std::uint8_t> buffer(1 << 20, 0);
    ASSERT_TRUE(RandomBytes(buffer));
    std::size_t zeros = 0;
    for (auto byte : buffer) zeros += byte == 0;
    // The limit is 8192 zeros in 1048576 bytes, so an unfilled tail of that size is caught.
    EXPECT_LT(zeros, buffer.size() / 128);  // about 1/256 expected
}

}  // namespace
}  // namespace ledgerhub::platform
