#pragma once
// The client backup job: resolves the backup root, backs the store up on a worker thread and
// posts WM_BACKUP_DONE with the reply code to the console. It shares nothing with the console
// but the request, which it owns.

#include <cstdint>
#include <memory>
#include <string>

#include "ledgerhub/backup/BackupSite.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/platform/ConsolePost.h"

namespace ledgerhub::backup {

// What the client is told: the lParam of WM_BACKUP_DONE.
enum BackupReplyCode : std::intptr_t {
    kBackupReplyDone = 1,
    kBackupReplyFileExists = 2,
    kBackupReplyFailed = 3,
    kBackupReplyNoFolder = 4,
};

inline constexpr std::u16string_view kBackupDoneText = u"备份成功!";
inline constexpr std::u16string_view kBackupFileExistsText =
    u"备份失败，同名的备份文件[%s]已经存在！";
inline constexpr std::u16string_view kBackupFailedText = u"备份失败，服务器连接数据库出现错误！";
inline constexpr std::u16string_view kBackupNoFolderText =
    u"备份失败，服务器无法创建指定的备份路径！";

struct BackupReply {
    std::uint16_t status = 0;  // 1 success, 0 failure
    std::u16string message;

    bool operator==(const BackupReply&) const = default;
};

// The reply for a code; name fills the "exists" message.
BackupReply BackupReplyOf(std::intptr_t code, std::u16string_view name);

BackupReplyCode ReplyCodeOf(BackupOutcome outcome);

// A failed backup of the store goes into the health record with the client's reply text and
// the time now; success records nothing, nor does NoSpace, which RunBackup records with its
// figures. Safe to call from any thread.
void RecordBackupResult(CBackupHealth& health, std::u16string_view store, BackupOutcome outcome,
                        std::u16string_view name);

struct BackupJobRequest {
    // Receives WM_BACKUP_DONE; lives as long as the process.
    platform::IConsolePost* owner = nullptr;
    platform::ConnectionSerial client = platform::kNoConnection;
    std::u16string store;
    std::u16string name;
    std::u16string description;
    BackupSite site;
};

// The worker thread's procedure. wParam = the client's connection serial, lParam = a
// BackupReplyCode.
void RunClientBackupJob(std::unique_ptr<BackupJobRequest> request);

}  // namespace ledgerhub::backup
