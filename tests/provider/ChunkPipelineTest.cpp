// The pipeline that compresses and decompresses backup chunks: finishes in the order given, on
// the caller's thread; nothing after a failure; workers as far in the background as the caller.

#include "provider/ChunkPipeline.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ledgerhub/platform/ThreadPriority.h"

namespace ledgerhub::provider {
namespace {

// On Linux each thread has a nice value of its own, and getpriority takes a thread id here, so
// this reads the calling thread and not the whole process.
int NiceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(ChunkPipelineTest, FinishesRunInOrderOnTheCallersThreadWhateverTheWorkTakes) {
    const auto caller = std::this_thread::get_id();
    std::vector<int> finished;
    std::atomic<int> onCaller{0};
    {
        CChunkPipeline pipeline(3);
        for (int chunk = 0; chunk < 40; ++chunk) {
            // Even chunks take far longer, so workers end out of order.
            auto work = [chunk](int) {
                // volatile keeps the compiler from dropping a loop whose result nobody reads.
                volatile long spin = 0;
                for (long i = 0; i < (chunk % 2 == 0 ? 200000 : 10); ++i) spin = spin + i;
            };
            // chunk is captured by copy because the loop variable moves on before this runs.
            auto finish = [&, chunk] {
                finished.push_back(chunk);
                if (std::this_thread::get_id() == caller) ++onCaller;
                return true;
            };
            ASSERT_TRUE(pipeline.Add(work, finish));
        }
        // Add may return with finishes still outstanding, so the count of 40 holds only after
        // Drain.
        ASSERT_TRUE(pipeline.Drain());
    }
    ASSERT_EQ(finished.size(), 40u);
    for (int chunk = 0; chunk < 40; ++chunk)
        EXPECT_EQ(finished[static_cast<std::size_t>(chunk)], chunk);
    EXPECT_EQ(onCaller, 40);
}

TEST(ChunkPipelineTest, AFailedFinishStopsTheRest) {
    std::vector<int> finished;
    CChunkPipeline pipeline(2);
    bool added = true;
    int chunk = 0;
    for (; chunk < 20 && added; ++chunk) {
        // Chunk 5 fails, and some Add before the loop ends at 20 has to report it, not just Drain.
        added = pipeline.Add([](int) {},
                             [&finished, chunk] {
                                 finished.push_back(chunk);
                                 return chunk != 5;
                             });
    }
    EXPECT_FALSE(added);
    EXPECT_FALSE(pipeline.Drain());
    // Chunk 5 is in the list because it is recorded before its finish returns false.
    EXPECT_EQ(finished, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(ChunkPipelineTest, WorkersRunAtTheCallersBackgroundPriority) {
    // Nice values run from -20 to 19, so -100 left here would show that the work never ran.
    std::atomic<int> workerNice{-100};
    int callerNice = 0;
    // The priority is lowered on a thread of its own, which leaves the test runner's thread as it
    // was.
    std::thread job([&] {
        platform::LowerThreadPriority();
        callerNice = NiceOfThisThread();
        CChunkPipeline pipeline(2);
        pipeline.Add([&](int) { workerNice = NiceOfThisThread(); }, [] { return true; });
        pipeline.Drain();
    });
    job.join();
    EXPECT_EQ(callerNice, 10);
    EXPECT_EQ(workerNice, callerNice);
}

}  // namespace
}  // namespace ledgerhub::provider
