/*
 * Finds the English meaning of a backup message by comparing it with fixed texts, and handles
 * apart the one message with a name inside. The texts must match the server's to the character, or
 * the result is empty.
 */
#include "ledgerhubctl/ServerMessages.h"

#include "ledgerhub/platform/CodePage.h"

namespace ledgerhub::ctl {

namespace {

struct FixedMessage {
    std::u16string_view text;
    std::string_view meaning;
};

constexpr FixedMessage kBackupMessages[] = {
    {u"备份成功!", "Backup succeeded."},
    {u"备份失败，服务器连接数据库出现错误！",
     "Backup failed: the server could not back up the store database (no connection to the "
     "database, an unknown store or a backup name that is not a plain file name)."},
    {u"备份失败，服务器无法创建指定的备份路径！",
     "Backup failed: the server cannot create its backup folder."},
};

// "备份失败，同名的备份文件[NAME]已经存在！" carries the backup's name.
constexpr std::u16string_view kExistsBefore = u"备份失败，同名的备份文件[";
// The closing bracket belongs to the suffix, so stripping both parts leaves the bare name.
constexpr std::u16string_view kExistsAfter = u"]已经存在！";

}  // namespace

std::string TranslateBackupMessage(std::u16string_view message) {
    for (const FixedMessage& fixed : kBackupMessages) {
        if (message == fixed.text) return std::string(fixed.meaning);
    }
    // The prefix alone identifies the message. With its ending cut off, what is left of the name
    // is still shown.
    if (message.starts_with(kExistsBefore)) {
        std::u16string_view name = message.substr(kExistsBefore.size());
        // The reply holds 255 units: the end of a message with a very long name is cut off.
        if (name.ends_with(kExistsAfter)) name.remove_suffix(kExistsAfter.size());
        return "Backup failed: a backup named [" + platform::WideToUtf8(name) + "] already exists.";
    }
    // Callers take the empty text as "no meaning known" and print the server's message alone.
    return {};
}

}  // namespace ledgerhub::ctl
