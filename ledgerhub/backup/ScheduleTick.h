#pragma once
// One tick of the automatic backup schedule, on a worker thread: reads the schedule and backs up
// each store that is due into "定时备份-<yyMMddHHmmss>" with the description "自动备份". A failure
// goes to the site's health record only; a store that failed is tried again at the next tick.
// Each backup made is drilled at once (see Drill.h), which logs and records its result.

#include <memory>

#include "ledgerhub/backup/BackupSite.h"
#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::backup {

struct ScheduleTickRequest {
    BackupSite site;
    std::shared_ptr<const platform::IClock> clock;
};

void ScheduledBackupTick(const ScheduleTickRequest& request);

}  // namespace ledgerhub::backup
