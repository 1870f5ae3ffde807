/*
 * Reads the system clocks and converts their values into the program's own time types.
 */
#include "ledgerhub/platform/Clock.h"

#include <chrono>
#include <ctime>

namespace ledgerhub::platform {

LocalDateTime ToLocalTime(std::int64_t unixSeconds, int millisecond) {
    const std::time_t seconds = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    LocalDateTime result;
    // std::tm counts years from 1900 and months from 0.
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    result.millisecond = millisecond;
    result.dayOfWeek = local.tm_wday;
    return result;
}

std::int64_t UnixNow() {
    return std::chrono::floor<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t UnixToFileTime(std::int64_t unixSeconds, std::int64_t nanoseconds) {
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    // Second 0 of 1970 gives 116444736000000000. Nanoseconds are cut to whole 100 ns units, so 150
    // adds 1.
    return (unixSeconds + kSecondsFrom1601To1970) * 10'000'000 + nanoseconds / 100;
}

std::uint64_t CSystemClock::MonotonicMs() const {
    timespec now{};
    // CLOCK_MONOTONIC does not jump when the wall clock is set, so deadlines built on it hold.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

LocalDateTime CSystemClock::LocalNow() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds and milliseconds come from the same reading; two readings could straddle a second
    // and pair the wrong values.
    return ToLocalTime(now.tv_sec, static_cast<int>(now.tv_nsec / 1'000'000));
}

}  // namespace ledgerhub::platform
