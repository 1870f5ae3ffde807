/*
 * Checks how CJobRunner starts jobs, waits for them at Stop and behaves once stopped. Promises act
 * as gates where a job has to be still running at a known moment.
 */
#include "ledgerhub/jobs/JobRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace ledgerhub::jobs {
namespace {

using namespace std::chrono_literals;

TEST(JobRunnerTest, RunsJobsThatOwnTheirRequestAndWaitsForThemAtStop) {
    CJobRunner runner;
    std::atomic<int> sum = 0;
    for (int i = 1; i <= 5; ++i) {
        auto request = std::make_unique<int>(i);
        // The capture is move-only, so Start must accept a job that cannot be copied. Each job
        // frees its own request.
        ASSERT_TRUE(runner.Start([&sum, request = std::move(request)] { sum += *request; }));
    }
    EXPECT_TRUE(runner.Stop(10s));
    // 1 + 2 + 3 + 4 + 5 = 15 only if Stop waited for all five jobs.
    EXPECT_EQ(sum, 15);
    EXPECT_EQ(runner.Running(), 0u);
}

TEST(JobRunnerTest, AfterStopNoJobStarts) {
    CJobRunner runner;
    EXPECT_TRUE(runner.Stop(0ms));
    bool ran = false;
    EXPECT_FALSE(runner.Launcher()([&ran] { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(JobRunnerTest, AJobPastTheDeadlineOutlivesTheRunnerSafely) {
    std::promise<void> release;
    std::promise<void> finished;
    auto runner = std::make_unique<CJobRunner>();
    ASSERT_TRUE(runner->Start([gate = release.get_future().share(), &finished] {
        gate.wait();
        finished.set_value();
    }));
    EXPECT_EQ(runner->Running(), 1u);
    EXPECT_FALSE(runner->Stop(20ms));
    runner.reset();
    // The thread still holds the shared state it counts itself out of.
    release.set_value();
    // Keeps the promise that the job refers to in scope until the job has reached it.
    finished.get_future().wait();
}

}  // namespace
}  // namespace ledgerhub::jobs
