#pragma once
// The console's side of the client backup: starts at most one job at a time and turns the job's
// WM_BACKUP_DONE into the reply for the client. Every operation runs on the console's thread,
// so the busy flag needs no lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "ledgerhub/backup/BackupJob.h"
#include "ledgerhub/jobs/Job.h"

namespace ledgerhub::backup {

class CBackupService {
public:
    CBackupService(platform::IConsolePost& owner, jobs::JobLauncher launch, BackupSite site);

    // The handler of CMD_BACKUP: starts a job unless one runs; a request that finds one running
    // gets no reply at all.
    void OnBackup(platform::ConnectionSerial client, std::u16string_view store,
                  std::u16string_view name, std::u16string_view description);

    // The handler of WM_BACKUP_DONE: clears the flag and gives the reply to send to the client.
    BackupReply OnBackupDone(std::intptr_t code);

    bool BackupBusy() const { return m_busy; }

private:
    platform::IConsolePost& m_owner;
    jobs::JobLauncher m_launch;
    BackupSite m_site;
    bool m_busy = false;
    // The running job's backup name, for the "exists" message.
    std::u16string m_name;
};

}  // namespace ledgerhub::backup
