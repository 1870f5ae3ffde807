#include "ledgerhub/platform/ThreadPriority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace ledgerhub::platform {
namespace {

// The calling thread's time slice in nanoseconds, where the kernel shows it.
std::optional<long long> Slice() {
    std::ifstream sched("/proc/thread-self/sched");
    for (std::string line; std::getline(sched, line);) {
        if (line.starts_with("se.slice")) return std::stoll(line.substr(line.find(':') + 1));
    }
    return std::nullopt;
}

struct Priorities {
    int nice = 0;
    std::optional<long long> slice;
};

Priorities OfThisThread() {
    return {getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), Slice()};
}

template <typename Work>
Priorities OnThreadOfItsOwn(Work work) {
    Priorities priorities;
    std::thread([&] {
        work();
        priorities = OfThisThread();
    }).join();
    return priorities;
}

// The console's thread wakes promptly; a job it starts runs in the background with the
// scheduler's default slice, not the console's short one.
TEST(ThreadPriorityTest, TheConsolesShortSliceIsNotInheritedByItsBackgroundJobs) {
    const Priorities plain = OnThreadOfItsOwn([] {});
    Priorities console, job;
    bool shortened = false;
    console = OnThreadOfItsOwn([&] {
        shortened = PreferPromptWakeups();
        job = OnThreadOfItsOwn([] { LowerThreadPriority(); });
    });
    EXPECT_EQ(console.nice, plain.nice);
    EXPECT_EQ(job.nice, 10);
    if (!shortened || !plain.slice) GTEST_SKIP() << "the kernel takes or shows no time slice";
    EXPECT_EQ(console.slice, 500'000);
    EXPECT_EQ(job.slice, plain.slice);
}

}  // namespace
}  // namespace ledgerhub::platform
