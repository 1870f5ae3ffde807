/*
 * Passes schedule requests to the file in the backup root and starts tick jobs from the timer. One
 * shared flag, taken before the launch and released when the job ends or fails to start, keeps
 * ticks from overlapping.
 */
#include "ledgerhub/backup/ScheduleService.h"

#include "ledgerhub/backup/Schedule.h"

namespace ledgerhub::backup {

CScheduleService::CScheduleService(jobs::JobLauncher launch, BackupSite site,
                                   std::shared_ptr<const platform::IClock> clock)
    : m_launch(std::move(launch)), m_site(std::move(site)), m_clock(std::move(clock)) {}

void CScheduleService::OnSetAutoBackup(std::uint16_t enabled, std::uint16_t intervalDays,
                                       std::uint16_t hour, std::uint16_t minute) {
    WriteSchedule(m_site.root, {enabled, intervalDays, hour, minute});
}

void CScheduleService::OnGetAutoBackup(std::uint16_t& enabled, std::uint16_t& intervalDays,
                                       std::uint16_t& hour, std::uint16_t& minute) {
    // The caller's presets go in first, so values the file lacks come back unchanged.
    ScheduleSettings settings{enabled, intervalDays, hour, minute};
    ReadSchedule(m_site.root, settings);
    enabled = settings.enabled;
    intervalDays = settings.intervalDays;
    hour = settings.hour;
    minute = settings.minute;
}

bool CScheduleService::OnAutoBackupTimer() {
    if (m_running->exchange(true)) return false;
    // The job gets its own copies and never touches this object, which may be gone before it ends.
    ScheduleTickRequest request{m_site, m_clock};
    const bool started = m_launch([request = std::move(request), running = m_running] {
        try {
            ScheduledBackupTick(request);
        } catch (...) {
            // Nothing is reported; the next tick tries again.
        }
        // Reached after an exception too; a flag left set would block every later tick.
        running->store(false);
    });
    if (!started) m_running->store(false);
    return started;
}

}  // namespace ledgerhub::backup
