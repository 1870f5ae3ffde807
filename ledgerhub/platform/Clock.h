#pragma once
// Time as the system sees it: a monotonic millisecond count for deadlines and idle checks, and
// local calendar time for names and texts shown to people.

#include <cstdint>

namespace ledgerhub::platform {

struct LocalDateTime {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

// Calendar time in the system's time zone for seconds since 1970 (UTC).
LocalDateTime ToLocalTime(std::int64_t unixSeconds, int millisecond = 0);

// Seconds since 1970 (UTC) now: the time records keep for people and monitoring.
std::int64_t UnixNow();

// Seconds since 1970 (UTC) to a Windows file time: 100 ns units since 1601 (UTC).
std::int64_t UnixToFileTime(std::int64_t unixSeconds, std::int64_t nanoseconds = 0);

// Injected where tests must control time. Implementations are safe to call from any thread.
class IClock {
public:
    virtual ~IClock() = default;
    // 64 bits of milliseconds: never wraps, unlike a 32-bit tick count after 49.7 days.
    virtual std::uint64_t MonotonicMs() const = 0;
    virtual LocalDateTime LocalNow() const = 0;
};

class CSystemClock final : public IClock {
public:
    std::uint64_t MonotonicMs() const override;
    LocalDateTime LocalNow() const override;
};

}  // namespace ledgerhub::platform
