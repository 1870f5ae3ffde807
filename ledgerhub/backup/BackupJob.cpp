#include "ledgerhub/backup/BackupJob.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/JobResult.h"
#include "ledgerhub/backup/RunBackup.h"

namespace ledgerhub::backup {

namespace {

BackupReplyCode Backup(const BackupJobRequest& request) {
    bool ready = false;
    const std::string root = request.site.root.ResolveBackupRoot(ready);
    if (root.empty() || !ready) return kBackupReplyNoFolder;
    // The name reaches the path only once RunBackup has found it plain; until then this path is
    // not used.
    const std::string path = JoinPath(StoreFolderPath(root, request.store), ToPath(request.name));
    switch (RunBackup(request.store, path, request.name, request.description, request.site)) {
        case BackupOutcome::Done:
            return kBackupReplyDone;
        case BackupOutcome::FileExists:
            return kBackupReplyFileExists;
        case BackupOutcome::Failed:
        case BackupOutcome::NoSpace:
            break;
    }
    return kBackupReplyFailed;
}

}  // namespace

BackupReply BackupReplyOf(std::intptr_t code, std::u16string_view name) {
    switch (code) {
        case kBackupReplyDone:
            return {1, std::u16string(kBackupDoneText)};
        case kBackupReplyFileExists: {
            std::u16string text(kBackupFileExistsText);
            text.replace(text.find(u"%s"), 2, name);
            return {0, std::move(text)};
        }
        case kBackupReplyNoFolder:
            return {0, std::u16string(kBackupNoFolderText)};
        default:
            return {0, std::u16string(kBackupFailedText)};
    }
}

void RunClientBackupJob(std::unique_ptr<BackupJobRequest> request) {
    RunAndPost(std::move(request), platform::WM_BACKUP_DONE, kBackupReplyFailed, Backup);
}

}  // namespace ledgerhub::backup
