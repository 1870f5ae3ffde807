/*
 * Turns a restore request into a job for the launcher and tracks it with one busy flag. The flag
 * goes up before the launch and comes down in OnRestoreDone, or at once when the launch fails.
 */
#include "ledgerhub/backup/RestoreService.h"

namespace ledgerhub::backup {

CRestoreService::CRestoreService(platform::IConsolePost& owner, jobs::JobLauncher launch,
                                 BackupSite site, std::shared_ptr<const platform::IClock> clock)
    : m_owner(owner),
      m_launch(std::move(launch)),
      m_site(std::move(site)),
      m_clock(std::move(clock)) {}

void CRestoreService::OnRestore(platform::ConnectionSerial client, std::u16string_view store,
                                std::u16string_view name) {
    if (m_busy) return;
    // The views are copied into strings because the job may outlive what they point to.
    auto request = std::make_unique<RestoreJobRequest>(RestoreJobRequest{
        &m_owner, client, std::u16string(store), std::u16string(name), m_site, m_clock});
    m_busy = true;
    // Without a thread no WM_RESTORE_DONE would ever come to clear the flag.
    if (!m_launch([request = std::move(request)]() mutable { RunRestoreJob(std::move(request)); }))
        m_busy = false;
}

int CRestoreService::OnRestoreDone(std::intptr_t result) {
    // Cleared for a failed restore too, so another can start.
    m_busy = false;
    return static_cast<int>(result);
}

}  // namespace ledgerhub::backup
