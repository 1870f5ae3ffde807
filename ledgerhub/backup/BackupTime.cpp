/*
 * Converts between UTC file times, local calendar fields and local file times, and formats the
 * fields as text. LocalTimeOfFile applies the time zone; LocalFileTime applies none, so its result
 * must not be used as a UTC file time.
 */
#include "ledgerhub/backup/BackupTime.h"

#include <algorithm>
#include <cstdio>

#include "ledgerhub/platform/CodePage.h"

namespace ledgerhub::backup {

namespace {

constexpr std::int64_t kFileTimeSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count with the year before, which puts the leap day last: 2000-02-29
    // becomes year 1999 with dayOfYear 337 + 28 = 365.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 1 March of year 0 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

platform::LocalDateTime LocalTimeOfFile(std::int64_t fileTime) {
    const std::int64_t ticks = fileTime - kSecondsFrom1601To1970 * kFileTimeSecond;
    // Floor division, so times before 1970 land on the right second.
    std::int64_t seconds = ticks / kFileTimeSecond;
    if (ticks % kFileTimeSecond < 0) --seconds;
    return platform::ToLocalTime(seconds);
}

std::int64_t LocalFileTime(const platform::LocalDateTime& local) {
    const std::int64_t days = DaysFromCivil(local.year, static_cast<unsigned>(local.month),
                                            static_cast<unsigned>(local.day));
    const std::int64_t seconds =
        days * 86400 + local.hour * 3600 + local.minute * 60 + local.second;
    // The second argument is in nanoseconds, hence a million per millisecond.
    return platform::UnixToFileTime(seconds, std::int64_t{local.millisecond} * 1'000'000);
}

std::u16string FormatFields(const char* format, int a, int b, int c, int d, int e, int f) {
    char text[64];
    const int length = std::snprintf(text, sizeof(text), format, a, b, c, d, e, f);
    // snprintf returns the length the full text would have, so the view is capped at the 63
    // characters that fit; a negative result, an error, gives empty text.
    if (length <= 0) return {};
    return platform::Utf8ToWide(
        std::string_view(text, std::min<std::size_t>(length, sizeof(text) - 1)));
}

}  // namespace ledgerhub::backup
