/*
 * Formats the system clock's local time as zero-padded text, largest unit first, so for four-digit
 * years string order follows clock order.
 */
#include "provider/LocalTimestamp.h"

#include <cstdio>

#include "ledgerhub/platform/Clock.h"

namespace ledgerhub::provider {

std::string LocalTimestamp() {
    const platform::LocalDateTime now = platform::CSystemClock().LocalNow();
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return text;
}

}  // namespace ledgerhub::provider
