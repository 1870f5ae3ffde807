#pragma once
// How old a store's newest backup may grow before monitoring warns and goes critical. The one
// rule behind the check's defaults and the ages the metrics export for the shipped alert rules,
// so that the plugin and Prometheus cannot disagree. No state.

#include <cstdint>

#include "ledgerhubctl/Schedule.h"

namespace ledgerhub::ctl {

struct CheckThresholds {
    std::int64_t warnSeconds = 0;
    std::int64_t critSeconds = 0;
    bool operator==(const CheckThresholds&) const = default;
};

// With scheduled backups on every N days (0 counts as 1), warn after N days + 12 h and go
// critical after 2N days + 12 h: the half day lets a backup that runs late at night be late;
// without a schedule (off or unset), 7 and 14 days.
CheckThresholds ScheduleThresholds(const ScheduleValues& schedule);

}  // namespace ledgerhub::ctl
