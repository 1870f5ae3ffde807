/*
 * Checks upper-casing of single UTF-16 units, comparison by those units, and detection of
 * surrogates without a partner.
 */
#include "ledgerhub/platform/Text.h"

#include <gtest/gtest.h>

namespace ledgerhub::platform {
namespace {

TEST(TextTest, UnitsAreUpperCasedOneByOne) {
    // One unit gives one unit: ÿ becomes Ÿ, but ß, whose usual capital form is two letters, stays,
    // as do lone surrogates.
    const std::pair<char16_t, char16_t> cases[] = {
        {u'a', u'A'},     {u'z', u'Z'},     {u'A', u'A'},     {u'_', u'_'},   {u'é', u'É'},
        {u'ÿ', u'Ÿ'},     {u'÷', u'÷'},     {u'ß', u'ß'},     {u'ā', u'Ā'},   {u'Ā', u'Ā'},
        {u'ς', u'Σ'},     {u'ж', u'Ж'},     {u'ｚ', u'Ｚ'},   {u'店', u'店'}, {0xD800, 0xD800},
        {0xDFFF, 0xDFFF}, {0xFFFF, 0xFFFF}, {0x0000, 0x0000},
    };
    for (const auto& [unit, upper] : cases)
        EXPECT_EQ(static_cast<int>(UpperCaseUnit(unit)), static_cast<int>(upper)) << +unit;
}

TEST(TextTest, NamesCompareByTheirUpperCasedUnits) {
    // The underscore is 0x5F and comes after "A" at 0x41, though it lies before "a". The emoji
    // starts with the unit 0xD83D and so sorts before ｚ, upper-cased to 0xFF3A, although its code
    // point is higher.
    struct Case {
        std::u16string_view a;
        std::u16string_view b;
        int order;
    } cases[] = {
        {u"a", u"A", 0}, {u"abc", u"ABC", 0},        {u"a", u"B", -1},
        {u"_", u"a", 1}, {u"ab", u"abc", -1},        {u"", u"", 0},
        {u"é", u"F", 1}, {u"\U0001F600", u"ｚ", -1}, {u"定", u"自", -1},
    };
    for (const auto& each : cases) {
        const int order = CompareUpperCased(each.a, each.b);
        EXPECT_EQ((order > 0) - (order < 0), each.order);
        const int reverse = CompareUpperCased(each.b, each.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -each.order);
    }
}

TEST(TextTest, OnlyPairedSurrogatesAreWhole) {
    for (const std::u16string_view text : {u"", u"abc", u"\U0001F600", u"a\U0001F600b\U00020000"})
        EXPECT_FALSE(HasUnpairedSurrogate(text));
    // In the fifth text the last two units pair up and the first is left alone.
    for (const std::u16string_view text : {u"\xD800", u"a\xDBFF", u"\xDC00", u"\xDC00\xD800",
                                           u"\xD83D\xD83D\xDE00", u"\U0001F600\xDE00"})
        EXPECT_TRUE(HasUnpairedSurrogate(text));
}

}  // namespace
}  // namespace ledgerhub::platform
