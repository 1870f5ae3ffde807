#include "ledgerhub/platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ledgerhub::platform {

namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;
constexpr int kLowestBestEffortLevel = 7;
// Low enough that the console's thread wins the CPU, high enough to finish on an idle machine.
constexpr int kBackgroundNice = 10;

}  // namespace

bool LowerThreadPriority() {
    const auto thread = static_cast<id_t>(gettid());
    // On Linux both apply to the one thread whose id is given.
    const bool cpu = setpriority(PRIO_PROCESS, thread, kBackgroundNice) == 0;
    const int ioPriority = (kIoprioClassBestEffort << kIoprioClassShift) | kLowestBestEffortLevel;
    const bool io =
        syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(thread), ioPriority) == 0;
    return cpu && io;
}

}  // namespace ledgerhub::platform
