#include "ledgerhub/platform/CodePage.h"

#include <gtest/gtest.h>

namespace ledgerhub::platform {
namespace {

struct AnsiCase {
    std::u16string wide;
    std::string ansi;
};

TEST(CodePageTest, Gb18030RoundTripsEveryText) {
    const AnsiCase cases[] = {
        {u"", ""},
        {u"abc 123\r\n", "abc 123\r\n"},
        {u"我的店铺", "\xCE\xD2\xB5\xC4\xB5\xEA\xC6\xCC"},
        {u"€", "\xA2\xE3"},
        {u"\U0001F600", "\x94\x39\xFC\x36"},  // outside GBK: GB18030's four-byte form
    };
    for (const auto& each : cases) {
        EXPECT_EQ(WideToAnsi(each.wide), each.ansi);
        EXPECT_EQ(AnsiToWide(each.ansi), each.wide);
    }
}

TEST(CodePageTest, BadBytesBecomeReplacementCharacters) {
    EXPECT_EQ(AnsiToWide("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(AnsiToWide("ab\xCE"), u"ab\uFFFD");  // a cut-off double-byte character
    EXPECT_EQ(Utf8ToWide("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t{0xDC00})), WideToAnsi(u"\uFFFD"));
}

TEST(CodePageTest, PrefixLengthNeverEndsInsideACharacter) {
    const std::string text = WideToAnsi(u"a店\U0001F600b");  // 1 + 2 + 4 + 1 bytes
    ASSERT_EQ(text.size(), 8u);
    const struct {
        std::size_t maxBytes;
        std::size_t length;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {6, 3}, {7, 7}, {8, 8}, {100, 8}};
    for (const auto& each : cases) {
        EXPECT_EQ(AnsiPrefixLength(text, each.maxBytes), each.length) << each.maxBytes;
    }
    // Bytes cut off in the middle of a character are not counted as one.
    EXPECT_EQ(AnsiPrefixLength("ab\xCE", 10), 2u);
    EXPECT_EQ(AnsiPrefixLength("ab\x94\x39\xFC", 10), 2u);
    // A stray byte is a character of its own.
    EXPECT_EQ(AnsiPrefixLength("a\xFF" "b", 10), 3u);
}

TEST(CodePageTest, Utf8ConversionAndValidation) {
    const std::u16string wide = u"店铺备份 \U0001F600 é";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
    EXPECT_EQ(WideToUtf8(u"店"), "\xE5\xBA\x97");
    EXPECT_TRUE(IsValidUtf8(WideToUtf8(wide)));
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_FALSE(IsValidUtf8("\xCE\xD2"));          // GBK bytes are not UTF-8
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace ledgerhub::platform
