#include "ledgerhub/backup/BackupJob.h"

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/JobResult.h"
#include "ledgerhub/backup/MirrorQueue.h"
#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::backup {

namespace {

// done: the backup's path, without extension, once it is in place.
BackupReplyCode Backup(const BackupJobRequest& request, std::string& done) {
    bool ready = false;
    const std::string root = request.site.root.ResolveBackupRoot(ready);
    if (root.empty() || !ready) {
        request.site.health->RecordFailure(
            request.store,
            FailureRecord{platform::UnixNow(), "folder", std::u16string(kBackupNoFolderText)});
        return kBackupReplyNoFolder;
    }
    // The name reaches the path only once RunBackup has found it plain; until then this path is
    // not used.
    const std::string path = JoinPath(StoreFolderPath(root, request.store), ToPath(request.name));
    const BackupOutcome outcome =
        RunBackup(request.store, path, request.name, request.description, request.site);
    RecordBackupResult(*request.site.health, request.store, outcome, request.name);
    if (outcome == BackupOutcome::Done) done = path;
    return ReplyCodeOf(outcome);
}

}  // namespace

BackupReplyCode ReplyCodeOf(BackupOutcome outcome) {
    switch (outcome) {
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

void RecordBackupResult(CBackupHealth& health, std::u16string_view store, BackupOutcome outcome,
                        std::u16string_view name) {
    // A backup that could not fit was recorded where its figures were known.
    if (outcome == BackupOutcome::Done || outcome == BackupOutcome::NoSpace) return;
    const BackupReplyCode code = ReplyCodeOf(outcome);
    health.RecordFailure(store,
                         FailureRecord{platform::UnixNow(),
                                       outcome == BackupOutcome::FileExists ? "exists" : "database",
                                       BackupReplyOf(code, name).message});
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
    const BackupSite site = request->site;
    const std::u16string store = request->store;
    std::string done;
    RunAndPost(std::move(request), platform::WM_BACKUP_DONE, kBackupReplyFailed,
               [&](const BackupJobRequest& backup) { return Backup(backup, done); });
    // The asker has its answer: a second disk, perhaps a slow one, does not hold it up.
    if (!done.empty()) QueueMirrorCopy(site, store);
}

}  // namespace ledgerhub::backup
