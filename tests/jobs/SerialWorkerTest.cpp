/*
 * Checks the queue of CSerialWorker: order, merging by key, the bound on waiting tasks, dropping,
 * and timing of the running task. GatedWorker blocks the first task on a promise, so a test can
 * fill the queue while nothing drains it, then open the gate and let the runner's Stop wait for
 * the rest. What ran is read only after that Stop.
 */
#include "ledgerhub/jobs/SerialWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ledgerhub/jobs/JobRunner.h"

namespace ledgerhub::jobs {
namespace {

using namespace std::chrono_literals;
using Posted = CSerialWorker::Posted;

// A worker whose first task waits on a gate, so what is posted behind it waits too.
struct GatedWorker {
    CJobRunner runner;
    // Declared after runner, so it is destroyed before the runner whose launcher it was given. The
    // limit of 3 counts waiting tasks, not the running one.
    std::unique_ptr<CSerialWorker> worker = std::make_unique<CSerialWorker>(runner.Launcher(), 3);
    std::promise<void> gate;
    std::promise<void> started;
    std::mutex mutex;
    std::vector<int> ran;

    GatedWorker() {
        EXPECT_EQ(worker->Post(0,
                               [this, opened = gate.get_future().share()] {
                                   started.set_value();
                                   opened.wait();
                               }),
                  Posted::Queued);
        // Without this wait the gate task might still be in the queue, and the counts the tests
        // expect would be off by one.
        started.get_future().wait();
    }
    Job Record(int value) {
        return [this, value] {
            std::lock_guard lock(mutex);
            ran.push_back(value);
        };
    }
};

TEST(SerialWorkerTest, RunsInOrderMergesWaitingKeysAndStaysBounded) {
    GatedWorker gated;
    CSerialWorker& worker = *gated.worker;
    EXPECT_EQ(worker.Post(7, gated.Record(1)), Posted::Queued);
    // The gate task was posted with key 0 too, but it is already running, and this post is queued.
    EXPECT_EQ(worker.Post(0, gated.Record(2)), Posted::Queued);
    EXPECT_EQ(worker.Post(7, gated.Record(3)), Posted::Merged);
    EXPECT_EQ(worker.Post(8, gated.Record(4)), Posted::Queued);
    EXPECT_EQ(worker.Post(9, gated.Record(5)), Posted::Full);
    EXPECT_EQ(worker.Waiting(), 3u);
    gated.gate.set_value();
    EXPECT_TRUE(gated.runner.Stop(60s));
    // Value 3 was merged into the waiting task of key 7, which kept its own job 1, and value 5 was
    // refused as the fourth to wait. That leaves 1, 2, 4 in posting order.
    EXPECT_EQ(gated.ran, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(worker.BusyForMs(), 0u);
}

TEST(SerialWorkerTest, ARunningTaskIsNotMergedIntoAndDroppedKeysNeverRun) {
    GatedWorker gated;
    CSerialWorker& worker = *gated.worker;
    EXPECT_EQ(worker.Post(5, gated.Record(1)), Posted::Queued);
    EXPECT_EQ(worker.Post(6, gated.Record(2)), Posted::Queued);
    worker.Drop(5);
    EXPECT_EQ(worker.Waiting(), 1u);
    gated.gate.set_value();
    EXPECT_TRUE(gated.runner.Stop(60s));
    EXPECT_EQ(gated.ran, (std::vector<int>{2}));
}

TEST(SerialWorkerTest, AStuckTaskIsTimedAndOutlivesItsWorker) {
    GatedWorker gated;
    // The stuck task runs on; the worker that posted it may go.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The deadline only keeps a broken timer from looping forever; the expectation after the loop
    // decides the result.
    while (gated.worker->BusyForMs() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(gated.worker->BusyForMs(), 2u);
    gated.worker.reset();
    gated.gate.set_value();
    EXPECT_TRUE(gated.runner.Stop(60s));
}

TEST(SerialWorkerTest, WithoutAThreadNothingWaitsForever) {
    // This launcher refuses every job, so the post must be reported as NoThread and leave nothing
    // in the queue.
    CSerialWorker worker([](Job) { return false; }, 4);
    bool ran = false;
    EXPECT_EQ(worker.Post(0, [&ran] { ran = true; }), Posted::NoThread);
    EXPECT_EQ(worker.Waiting(), 0u);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ledgerhub::jobs
