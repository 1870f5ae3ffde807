/*
 * Converts a schedule between its four numbers, the text fields used by --tsv and the console's
 * status, and a sentence for people. ScheduleFields and ScheduleFromFields are meant as a pair,
 * and "unset" in the first field overrides the other three.
 */
#include "ledgerhubctl/Schedule.h"

#include <charconv>
#include <string_view>

#include "ledgerhub/control/ControlProtocol.h"

namespace ledgerhub::ctl {

namespace {

std::uint16_t Number(const std::string& text) {
    // On text without a number from_chars leaves the value alone, so the field stays unset.
    std::uint16_t value = net::kAutoBackupUnset;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string TwoDigits(std::uint16_t value) {
    // 5 becomes "05"; 30 stays as it is.
    std::string text = std::to_string(value);
    return std::string(text.size() < 2 ? 1 : 0, '0') + text;
}

}  // namespace

std::vector<std::string> ScheduleFields(const ScheduleValues& values) {
    return {std::string(control::ScheduleStateWord(values.enabled)),
            std::to_string(values.intervalDays), std::to_string(values.hour),
            std::to_string(values.minute)};
}

ScheduleValues ScheduleFromFields(const std::vector<std::string>& fields) {
    ScheduleValues values;
    // A record of another length yields the default schedule, with all four values unset.
    if (fields.size() != 4) return values;
    const std::string& state = fields[0];
    if (state == "unset") return values;
    // Any state word other than "unset" and "on" counts as off.
    values.enabled = state == "on" ? 1 : 0;
    values.intervalDays = Number(fields[1]);
    values.hour = Number(fields[2]);
    values.minute = Number(fields[3]);
    return values;
}

std::string ScheduleText(const ScheduleValues& values) {
    const std::string_view state = control::ScheduleStateWord(values.enabled);
    if (state == "unset") return "not set (off)";
    return std::string(state) + ", every " + std::to_string(values.intervalDays) +
           " day(s), after " + TwoDigits(values.hour) + ':' + TwoDigits(values.minute);
}

}  // namespace ledgerhub::ctl
