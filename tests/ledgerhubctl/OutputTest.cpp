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
    for (const Case& each : cases) {
        EXPECT_EQ(ctl::TranslateBackupMessage(each.message), each.meaning);
    }
    EXPECT_EQ(ctl::TranslateBackupMessage(u"备份失败，服务器连接数据库出现错误！").rfind(
                  "Backup failed: the server could not back up the store database", 0),
              0u);
}

TEST(TableTest, ColumnsLineUpByTheWidthATerminalGivesThem) {
    EXPECT_EQ(ctl::DisplayWidth("abc"), 3u);
    EXPECT_EQ(ctl::DisplayWidth("我的店铺"), 8u);
    EXPECT_EQ(ctl::DisplayWidth("09：07"), 6u);  // full-width colon
    EXPECT_EQ(ctl::DisplayWidth("é"), 1u);

    ctl::CTable table({"A", "B", "C"});
    table.AddRow({"店长", "x\ty", ""});
    table.AddRow({"a", "", "z"});
    std::ostringstream plain;
    table.Print(plain, false);
    EXPECT_EQ(plain.str(),
              "A     B    C\n"
              "店长  x y\n"
              "a          z\n");
    std::ostringstream tsv;
    table.Print(tsv, true);
    EXPECT_EQ(tsv.str(), "店长\tx\\ty\t\na\t\tz\n");
}

}  // namespace
}  // namespace ledgerhub::test
