#pragma once
// File times and local calendar time for backup names, listings and the schedule. A "local file
// time" counts 100 ns units since 1601 on the local wall clock, so it compares directly with
// other local times. Safe to call from any thread.

#include <cstdint>
#include <string>

#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::backup {

// One day in 100 ns units.
inline constexpr std::int64_t kFileTimeDay = 864'000'000'000;

// The local calendar time of a file time (UTC), by the zone's rule for that date.
platform::LocalDateTime LocalTimeOfFile(std::int64_t fileTime);

// The local wall-clock time as a count of 100 ns units since 1601.
std::int64_t LocalFileTime(const platform::LocalDateTime& local);

// Formats with printf conversions of int fields, e.g. "%04d-%02d-%02d".
std::u16string FormatFields(const char* format, int a, int b, int c, int d = 0, int e = 0,
                            int f = 0);

}  // namespace ledgerhub::backup
