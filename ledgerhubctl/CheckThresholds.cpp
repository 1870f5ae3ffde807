/*
 * Derives both ages, in seconds, from the backup interval, or from fixed values without a
 * schedule.
 */
#include "ledgerhubctl/CheckThresholds.h"

#include <algorithm>

namespace ledgerhub::ctl {

CheckThresholds ScheduleThresholds(const ScheduleValues& schedule) {
    constexpr std::int64_t kHour = 3600;
    constexpr std::int64_t kDay = 24 * kHour;
    if (schedule.enabled != 1 || schedule.intervalDays == net::kAutoBackupUnset)
        return {7 * kDay, 14 * kDay};
    const std::int64_t interval = std::max<std::int64_t>(schedule.intervalDays, 1) * kDay;
    // Every 3 days gives a warning after 84 h (302400 s) and critical after 156 h (561600 s).
    return {interval + 12 * kHour, 2 * interval + 12 * kHour};
}

}  // namespace ledgerhub::ctl
