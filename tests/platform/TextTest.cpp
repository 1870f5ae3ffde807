#include "ledgerhub/platform/Text.h"

#include <gtest/gtest.h>

namespace ledgerhub::platform {
namespace {

TEST(TextTest, OnlyPairedSurrogatesAreWhole) {
    for (const std::u16string_view text : {u"", u"abc", u"\U0001F600", u"a\U0001F600b\U00020000"})
        EXPECT_FALSE(HasUnpairedSurrogate(text));
    for (const std::u16string_view text : {u"\xD800", u"a\xDBFF", u"\xDC00", u"\xDC00\xD800",
                                           u"\xD83D\xD83D\xDE00", u"\U0001F600\xDE00"})
        EXPECT_TRUE(HasUnpairedSurrogate(text));
}

}  // namespace
}  // namespace ledgerhub::platform
