/*
 * Checks the text that ledgerhubctl shows an operator: translated server messages, table layout
 * and escaped control characters. Tables are printed in two forms from the same rows, an aligned
 * one for people and a tab-separated one for scripts, and both must keep a field's content from
 * breaking the layout or steering the terminal.
 */
#include "ledgerhub/platform/VisibleText.h"
#include "ledgerhubctl/ServerMessages.h"
#include "ledgerhubctl/Table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ledgerhub::test {
namespace {

TEST(ServerMessagesTest, EveryFixedBackupMessageHasItsMeaning) {
    struct Case {
        std::u16string message;
        std::string meaning;
    } cases[] = {
        {u"备份成功!", "Backup succeeded."},
        {u"备份失败，服务器无法创建指定的备份路径！",
         "Backup failed: the server cannot create its backup folder."},
        {u"备份失败，同名的备份文件[季度 1]已经存在！",
         "Backup failed: a backup named [季度 1] already exists."},
        // The reply's 255 units cut the end off a message with a very long name.
        {u"备份失败，同名的备份文件[abc", "Backup failed: a backup named [abc] already exists."},
        {u"备份成功", ""},
        {u"", ""},
    };
    // An empty meaning is the answer for a message that is not recognised. The success text
    // without its final exclamation mark is one such case, so near matches do not count.
    for (const Case& each : cases) {
        EXPECT_EQ(ctl::TranslateBackupMessage(each.message), each.meaning);
    }
    // rfind with position 0 matches only at the start, so this compares the beginning of the
    // meaning and leaves its remaining words open.
    EXPECT_EQ(ctl::TranslateBackupMessage(u"备份失败，服务器连接数据库出现错误！")
                  .rfind("Backup failed: the server could not back up the store database", 0),
              0u);
}

TEST(TableTest, ColumnsLineUpByTheWidthATerminalGivesThem) {
    EXPECT_EQ(ctl::DisplayWidth("abc"), 3u);
    // Four characters of two columns each.
    EXPECT_EQ(ctl::DisplayWidth("我的店铺"), 8u);
    EXPECT_EQ(ctl::DisplayWidth("09：07"), 6u);  // full-width colon
    EXPECT_EQ(ctl::DisplayWidth("é"), 1u);

    ctl::CTable table({"A", "B", "C"});
    table.AddRow({"店长", "x\ty", ""});
    table.AddRow({"a", "", "z"});
    std::ostringstream plain;
    table.Print(plain, false);
    // Column A is as wide as 店长, 4 columns, plus a gap of 2, so B starts at column 6. The tab
    // inside a field becomes a space, and an empty last field leaves no trailing blanks.
    EXPECT_EQ(plain.str(),
              "A     B    C\n"
              "店长  x y\n"
              "a          z\n");
    std::ostringstream tsv;
    table.Print(tsv, true);
    // The tab-separated form has no header, keeps empty fields and writes a tab inside a field as
    // \t, so the number of separators in a row stays fixed.
    EXPECT_EQ(tsv.str(), "店长\tx\\ty\t\na\t\tz\n");
}

TEST(VisibleTextTest, ControlsFromClientsReachTheTerminalAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"店长 a\\b", "店长 a\\b"},  // plain text and a backslash stay
        {"\x1b[2J\x1b]0;pwned\x07", "\\x1b[2J\\x1b]0;pwned\\x07"},  // clear screen, window title
        {"a\x7f\x01", "a\\x7f\\x01"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"},  // C1 control sequence introducer
        {"\xe2\x80\xae"
         "gpj.exe",
         "\\u202egpj.exe"},  // right-to-left override
        {"a\xe2\x81\xa6"
         "b\xe2\x80\x8b",
         "a\\u2066b\\u200b"},  // isolate, zero width
        {"\xef\xbb\xbf"
         "x",
         "\\ufeffx"},
        {"\xff\xc0\xaf"
         "ok\xe4\xb8",
         "\\xff\\xc0\\xafok\\xe4\\xb8"},      // not UTF-8
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // an encoded lone surrogate
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(platform::VisibleText(text), shown) << shown;
}

TEST(VisibleTextTest, TablesShowFieldsVisibleInBothForms) {
    ctl::CTable table({"NAME", "DESCRIPTION"});
    table.AddRow({"b\x1b[31m", "x\ty\xe2\x80\xae"});
    std::ostringstream plain;
    table.Print(plain, false);
    // Widths are taken from the escaped text: the first field grows to 9 columns, so DESCRIPTION
    // starts at column 11.
    EXPECT_EQ(plain.str(),
              "NAME       DESCRIPTION\n"
              "b\\x1b[31m  x y\\u202e\n");
    std::ostringstream tsv;
    table.Print(tsv, true);
    EXPECT_EQ(tsv.str(), "b\\x1b[31m\tx\\ty\\u202e\n");
}

}  // namespace
}  // namespace ledgerhub::test
