/*
 * Turns a client's request into a job that owns what it needs, and the job's result code into a
 * reply. OnBackup sets the flag and the name before it launches; OnBackupDone clears the flag and
 * still finds that name, because no other request is accepted in between.
 */
#include "ledgerhub/backup/BackupService.h"

namespace ledgerhub::backup {

CBackupService::CBackupService(platform::IConsolePost& owner, jobs::JobLauncher launch,
                               BackupSite site)
    : m_owner(owner), m_launch(std::move(launch)), m_site(std::move(site)) {}

void CBackupService::OnBackup(platform::ConnectionSerial client, std::u16string_view store,
                              std::u16string_view name, std::u16string_view description) {
    if (m_busy) return;
    // The job can outlive this call, so it takes its own copies of the viewed texts.
    auto request = std::make_unique<BackupJobRequest>(
        BackupJobRequest{&m_owner, client, std::u16string(store), std::u16string(name),
                         std::u16string(description), m_site});
    m_busy = true;
    m_name = name;
    // Without a thread no WM_BACKUP_DONE would ever come to clear the flag.
    if (!m_launch(
            [request = std::move(request)]() mutable { RunClientBackupJob(std::move(request)); }))
        m_busy = false;
}

BackupReply CBackupService::OnBackupDone(std::intptr_t code) {
    m_busy = false;
    return BackupReplyOf(code, m_name);
}

}  // namespace ledgerhub::backup
