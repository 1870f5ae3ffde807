#include "ledgerhub/backup/BackupJob.h"

#include <chrono>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/JobResult.h"

namespace ledgerhub::backup {

namespace {

BackupReplyCode BackUp(const BackupJobRequest& request) {
    bool ready = false;
    const std::string root = request.site.root.ResolveBackupRoot(ready);
    if (root.empty() || !ready) return kBackupReplyNoFolder;
    // The name reaches the path only once RunBackup has found it plain; until then this path is
    // not used.
    const std::string path = JoinPath(StoreFolderPath(root, request.store), ToPath(request.name));
    return ReplyCodeOf(RunBackup(request.store, path, request.name, request.description,
                                 request.site.providerLibrary));
}

BackupReplyCode Backup(const BackupJobRequest& request) {
    const BackupReplyCode code = BackUp(request);
    RecordBackupResult(*request.site.health, request.store, code, request.name);
    return code;
}

// The word the metrics count a failure under.
const char* FailureKindOf(BackupReplyCode code) {
    switch (code) {
        case kBackupReplyNoFolder:
            return "folder";
        case kBackupReplyFileExists:
            return "exists";
        default:
            return "database";
    }
}

}  // namespace

BackupReplyCode ReplyCodeOf(BackupOutcome outcome) {
    switch (outcome) {
        case BackupOutcome::Done:
            return kBackupReplyDone;
        case BackupOutcome::FileExists:
            return kBackupReplyFileExists;
        case BackupOutcome::Failed:
            break;
    }
    return kBackupReplyFailed;
}

void RecordBackupResult(CBackupHealth& health, std::u16string_view store, BackupReplyCode code,
                        std::u16string_view name) {
    if (code == kBackupReplyDone) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    health.RecordFailure(store,
                         FailureRecord{std::chrono::floor<std::chrono::seconds>(now).count(),
                                       FailureKindOf(code), BackupReplyOf(code, name).message});
}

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
