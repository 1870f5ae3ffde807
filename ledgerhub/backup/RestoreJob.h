#pragma once
// The restore job: replaces a store database with one of its backups on a worker thread and
// posts WM_RESTORE_DONE with 1 (restored) or 0 to the console. The store never loses its live
// database to a failed restore: the backup is verified before anything is touched, and a
// verified copy of the database is taken first, as a listed pre-restore backup pair that stays
// after the restore (restoring it undoes the restore) and is restored again when the restore
// fails. From the copy's start to the drop the database takes no other connection, so every
// write that was committed is in that copy. A copy that would not fit beside the backups fails
// the restore before anything is touched. A database whose data file is there is never dropped without that copy: when none can
// be had (another program keeps it busy, say) the restore fails with the database untouched. It
// shares nothing with the console but the request, which it owns.

#include <memory>
#include <string>

#include "ledgerhub/backup/BackupSite.h"
#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/ConsolePost.h"

namespace ledgerhub::backup {

struct RestoreJobRequest {
    // Receives WM_RESTORE_DONE; lives as long as the process.
    platform::IConsolePost* owner = nullptr;
    platform::ConnectionSerial client = platform::kNoConnection;
    std::u16string store;
    std::u16string name;  // the backup's name, without extension
    BackupSite site;
    // Names the pre-restore backup by the local time.
    std::shared_ptr<const platform::IClock> clock;
};

// 1 when the database was restored from the backup, 0 when not.
int RunRestore(const RestoreJobRequest& request);

// The worker thread's procedure. wParam = the client's connection serial, lParam = RunRestore's
// result.
void RunRestoreJob(std::unique_ptr<RestoreJobRequest> request);

}  // namespace ledgerhub::backup
