/*
 * Checks an XML reader that keeps one current position and moves it by finding an element by name,
 * stepping into it and stepping out. Each test writes text to a file in a temporary folder and
 * loads it from there, so the decoding of the bytes is covered along with the walk. A load must
 * succeed before there is anything to find.
 */
#include "ledgerhub/basecontrol/Markup.h"

#include "ledgerhub/platform/CodePage.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ledgerhub::basecontrol {
namespace {

std::string WriteFile(const test::CTempFolder& folder, const std::string& text) {
    // The name is the same for each call, so a later write replaces the earlier text.
    const std::string path = folder.File("RQMUpdate.xml");
    // Binary mode keeps the bytes as given, and the unnamed stream closes at the end of this
    // statement, so the file is complete before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(MarkupTest, WalksElementsLevelByLevel) {
    test::CTempFolder folder;
    CMarkup markup;
    ASSERT_TRUE(markup.Load(WriteFile(folder, R"(<?xml version="1.0" encoding="UTF-8"?>
<update name="店铺">
    <!-- notes -->
    <note ver="0"/>
    <version ver="4.0.1"><file ver="inner"/></version>
    <version ver="9.9"/>
</update>)")));
    // Before the first find there is no current element, and an attribute reads as empty.
    EXPECT_EQ(markup.GetAttrib(u"ver"), u"");
    EXPECT_FALSE(markup.FindElem(u"version"));  // not at the top level
    ASSERT_TRUE(markup.FindElem(u"update"));
    EXPECT_EQ(markup.GetAttrib(u"name"), u"店铺");
    ASSERT_TRUE(markup.IntoElem());
    ASSERT_TRUE(markup.FindElem(u"version"));
    EXPECT_EQ(markup.GetAttrib(u"ver"), u"4.0.1");
    EXPECT_EQ(markup.GetAttrib(u"missing"), u"");
    // The search goes on after the current element at the same level: 4.0.1 first, then 9.9. The
    // nested file element with its own ver is not visited.
    ASSERT_TRUE(markup.FindElem(u"version"));
    EXPECT_EQ(markup.GetAttrib(u"ver"), u"9.9");
    EXPECT_FALSE(markup.FindElem(u"version"));
    EXPECT_EQ(markup.GetAttrib(u"ver"), u"9.9");  // a failed search leaves the position
    ASSERT_TRUE(markup.OutOfElem());
    EXPECT_EQ(markup.GetAttrib(u"name"), u"店铺");
    // Already at the top level, so there is no parent left to return to.
    EXPECT_FALSE(markup.OutOfElem());
}

TEST(MarkupTest, ReadsDocumentsWrittenInTheChineseCodePage) {
    struct Case {
        const char* declaration;
        bool ansi;  // written in the ANSI code page rather than UTF-8
    };
    const Case cases[] = {
        {R"(<?xml version="1.0" encoding="GBK"?>)", true},
        {R"(<?xml version="1.0" encoding="gb2312"?>)", true},
        {R"(<?xml version='1.0' encoding = 'GB18030' standalone='yes'?>)", true},
        {R"(<?xml version="1.0" encoding="UTF-8"?>)", false},
        {"", false},
    };
    test::CTempFolder folder;
    const std::u16string body = u"<update><version ver=\"4.0.1 正式版\" note=\"店铺\"/></update>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        // Built as UTF-8 first; the ansi cases are converted as a whole below, so the bytes agree
        // with the declaration. The case without a declaration must be read as UTF-8.
        const std::string text = c.declaration + platform::WideToUtf8(body);
        CMarkup markup;
        ASSERT_TRUE(markup.Load(
            WriteFile(folder, c.ansi ? platform::WideToAnsi(platform::Utf8ToWide(text)) : text)));
        ASSERT_TRUE(markup.FindElem(u"update"));
        ASSERT_TRUE(markup.IntoElem());
        ASSERT_TRUE(markup.FindElem(u"version"));
        EXPECT_EQ(markup.GetAttrib(u"ver"), u"4.0.1 正式版");
        EXPECT_EQ(markup.GetAttrib(u"note"), u"店铺");
    }
}

TEST(MarkupTest, RefusesWhatIsNotXml) {
    test::CTempFolder folder;
    const std::string cases[] = {"", "<update><version ver=\"1\"></update>", "plain text"};
    for (const std::string& text : cases) {
        CMarkup markup;
        EXPECT_FALSE(markup.Load(WriteFile(folder, text))) << text;
        // A failed load leaves nothing to find, even for the text that does begin with an update
        // element.
        EXPECT_FALSE(markup.FindElem(u"update"));
    }
    CMarkup markup;
    EXPECT_FALSE(markup.Load(folder.File("missing.xml")));
}

}  // namespace
}  // namespace ledgerhub::basecontrol
