#pragma once
// The console's side of the automatic backup schedule: the two schedule requests, and the timer
// that starts a tick job every five minutes. Ticks are serialised: a timer that finds the
// previous tick still running starts nothing, so a slow backup is never started twice. Console
// thread only; the running flag is shared with the tick's thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "ledgerhub/backup/ScheduleTick.h"
#include "ledgerhub/jobs/Job.h"

namespace ledgerhub::backup {

inline constexpr int kAutoBackupPeriodMs = 300'000;

class CScheduleService {
public:
    CScheduleService(jobs::JobLauncher launch, BackupSite site,
                     std::shared_ptr<const platform::IClock> clock);

    // The handler of CMD_SET_AUTOBACKUP: values as sent, unchecked.
    void OnSetAutoBackup(std::uint16_t enabled, std::uint16_t intervalDays, std::uint16_t hour,
                         std::uint16_t minute);
    // The handler of CMD_GET_AUTOBACKUP: each value arrives preset and keeps its preset when the
    // schedule does not give it.
    void OnGetAutoBackup(std::uint16_t& enabled, std::uint16_t& intervalDays, std::uint16_t& hour,
                         std::uint16_t& minute);

    // TIMER_AUTOBACKUP: starts a tick unless the previous one still runs; true when one started.
    bool OnAutoBackupTimer();

    bool TickRunning() const { return m_running->load(); }

private:
    jobs::JobLauncher m_launch;
    BackupSite m_site;
    std::shared_ptr<const platform::IClock> m_clock;
    // Shared with the running tick, which may outlive this service.
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace ledgerhub::backup
