/*
 * Checks the conversion of Unix time to 100 ns ticks since 1601, the split of a moment into local
 * date fields, and that the monotonic clock does not run backwards.
 */
#include "ledgerhub/platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace ledgerhub::platform {
namespace {

TEST(ClockTest, FileTimeCountsFrom1601) {
    EXPECT_EQ(UnixToFileTime(0), 116444736000000000);
    // One second is 10'000'000 ticks and 500 ns are 5.
    EXPECT_EQ(UnixToFileTime(1, 500), 116444736000000000 + 10'000'000 + 5);
}

TEST(ClockTest, LocalTimeFollowsTheTimeZone) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // 2024-03-01 00:30:05 UTC is 08:30:05 in Beijing, a Friday.
    const LocalDateTime local = ToLocalTime(1709253005, 7);
    // An unset TZ is unset again, since an empty one means UTC.
    saved ? setenv("TZ", previous.c_str(), 1) : unsetenv("TZ");
    tzset();
    EXPECT_EQ(local.year, 2024);
    EXPECT_EQ(local.month, 3);
    EXPECT_EQ(local.day, 1);
    EXPECT_EQ(local.hour, 8);
    EXPECT_EQ(local.minute, 30);
    EXPECT_EQ(local.second, 5);
    EXPECT_EQ(local.millisecond, 7);
    EXPECT_EQ(local.dayOfWeek, 5);
}

TEST(ClockTest, MonotonicTimeNeverGoesBack) {
    CSystemClock clock;
    std::uint64_t last = clock.MonotonicMs();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = clock.MonotonicMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

}  // namespace
}  // namespace ledgerhub::platform
