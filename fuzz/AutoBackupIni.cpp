// autobackup.ini as the schedule reads it: any bytes. Whatever was read, the bytes the writer
// makes of the values must read back as the same values.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ledgerhub/backup/Schedule.h"

namespace {

bool Same(const ledgerhub::backup::ScheduleSettings& a,
          const ledgerhub::backup::ScheduleSettings& b) {
    return a.enabled == b.enabled && a.intervalDays == b.intervalDays && a.hour == b.hour &&
           a.minute == b.minute;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ledgerhub::backup;
    ScheduleSettings read;
    ParseSchedule(std::string_view(reinterpret_cast<const char*>(data), size), read);
    ScheduleSettings again{0, 0, 0, 0};
    ParseSchedule(ScheduleFileBytes(read), again);
    if (!Same(read, again)) __builtin_trap();
    return 0;
}
