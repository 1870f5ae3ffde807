#include "ledgerhub/platform/ThreadPriority.h"

#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ledgerhub::platform {

namespace {

// From linux/ioprio.h, which glibc does not wrap.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;
constexpr int kLowestBestEffortLevel = 7;
// Low enough that the console's thread wins the CPU, high enough to finish on an idle machine.
constexpr int kBackgroundNice = 10;
// The scheduler's default is about 3 ms; its least is 0.1 ms.
constexpr std::uint64_t kPromptSliceNanoseconds = 500'000;

// The thread's policy stays as it is (SCHED_NORMAL, the default) with its nice value and this
// slice; 0 asks for the scheduler's default.
bool SetSlice(std::uint64_t nanoseconds) {
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return false;
    sched_attr attributes{};
    attributes.size = sizeof(attributes);
    attributes.sched_policy = SCHED_NORMAL;
    attributes.sched_nice = nice;
    attributes.sched_runtime = nanoseconds;
    return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

}  // namespace

bool LowerThreadPriority() {
    const auto thread = static_cast<id_t>(gettid());
    // On Linux both apply to the one thread whose id is given.
    const bool cpu = setpriority(PRIO_PROCESS, thread, kBackgroundNice) == 0;
    // A thread started by the console's would inherit its short slice; where the system keeps
    // no slices, or refuses the call, there is nothing to undo.
    SetSlice(0);
    const int ioPriority = (kIoprioClassBestEffort << kIoprioClassShift) | kLowestBestEffortLevel;
    const bool io =
        syscall(SYS_ioprio_set, kIoprioWhoProcess, static_cast<int>(thread), ioPriority) == 0;
    return cpu && io;
}

bool PreferPromptWakeups() { return SetSlice(kPromptSliceNanoseconds); }

}  // namespace ledgerhub::platform
