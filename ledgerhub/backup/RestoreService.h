#pragma once
// The console's side of the restore: starts at most one job at a time and clears its busy flag
// when the job's WM_RESTORE_DONE arrives. Every operation runs on the console's thread, so the
// flag needs no lock.

#include <cstdint>
#include <memory>
#include <string_view>

#include "ledgerhub/backup/RestoreJob.h"
#include "ledgerhub/jobs/Job.h"

namespace ledgerhub::backup {

class CRestoreService {
public:
    // clock: names the pre-restore backups.
    CRestoreService(
        platform::IConsolePost& owner, jobs::JobLauncher launch, BackupSite site,
        std::shared_ptr<const platform::IClock> clock = std::make_shared<platform::CSystemClock>());

    // The handler of CMD_RESTORE: starts a job unless one runs; a request that finds one running
    // gets no reply at all.
    void OnRestore(platform::ConnectionSerial client, std::u16string_view store,
                   std::u16string_view name);

    // The handler of WM_RESTORE_DONE: clears the flag and gives the result to reply.
    int OnRestoreDone(std::intptr_t result);

    bool RestoreBusy() const { return m_busy; }

private:
    platform::IConsolePost& m_owner;
    jobs::JobLauncher m_launch;
    BackupSite m_site;
    std::shared_ptr<const platform::IClock> m_clock;
    bool m_busy = false;
};

}  // namespace ledgerhub::backup
