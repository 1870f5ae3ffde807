#pragma once
// The automatic backup schedule as ledgerhubctl shows it, whether it comes from the clients'
// protocol or from the console's status. No state.

#include <cstdint>
#include <string>
#include <vector>

#include "ledgerhub/net/Protocol.h"

namespace ledgerhub::ctl {

// The four values as the server keeps them; 255 where it has none.
struct ScheduleValues {
    std::uint16_t enabled = net::kAutoBackupUnset;
    std::uint16_t intervalDays = net::kAutoBackupUnset;
    std::uint16_t hour = net::kAutoBackupUnset;
    std::uint16_t minute = net::kAutoBackupUnset;

    bool operator==(const ScheduleValues&) const = default;
};

// The fields of --tsv: on, off or unset, then days, hour and minute.
std::vector<std::string> ScheduleFields(const ScheduleValues& values);
// The values from those fields, as the console's status record carries them.
ScheduleValues ScheduleFromFields(const std::vector<std::string>& fields);
// For a person: "on, every 1 day(s), after 02:30", or "not set (off)".
std::string ScheduleText(const ScheduleValues& values);

}  // namespace ledgerhub::ctl
