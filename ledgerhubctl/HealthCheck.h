#pragma once
// The monitoring plugin's verdict (Nagios, Icinga, Zabbix): from the console's health records,
// one line "LEDGERHUB OK|WARNING|CRITICAL|UNKNOWN - text | perfdata" and the exit code 0/1/2/3.
// A store with no backup, or a newest backup older than the critical age, is CRITICAL; older
// than the warning age, or a failed last drill, a failing mirror copy or a mirror that does not
// answer is WARNING. No state.

#include <optional>
#include <string>

#include "ledgerhubctl/CheckThresholds.h"
#include "ledgerhubctl/ConsoleHealth.h"

namespace ledgerhub::ctl {

inline constexpr int kCheckOk = 0;
inline constexpr int kCheckWarning = 1;
inline constexpr int kCheckCritical = 2;
inline constexpr int kCheckUnknown = 3;

// Hours from --warn and --crit where given; the rest from the schedule (ScheduleThresholds).
// nullopt when the warning age would exceed the critical one.
std::optional<CheckThresholds> ThresholdsFor(const ScheduleValues& schedule,
                                             std::optional<unsigned> warnHours,
                                             std::optional<unsigned> critHours);

struct CheckResult {
    int code = kCheckUnknown;
    std::string line;  // with its line feed
};

CheckResult CheckHealth(const ConsoleHealthFields& health, const CheckThresholds& thresholds);

// The line for a check that could not look: state and a reason without '|' or line breaks.
CheckResult CheckLine(int code, const std::string& text);

}  // namespace ledgerhub::ctl
