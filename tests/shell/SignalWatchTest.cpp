/*
 * Raises two signals in this process and checks that they are taken in order, with 0 when none
 * waits.
 */
#include "ledgerhub/platform/SignalWatch.h"

#include <gtest/gtest.h>

#include <csignal>

namespace ledgerhub::platform {
namespace {

TEST(SignalWatchTest, TerminationRequestsWaitToBeTaken) {
    // Must exist before the signals are raised, as their default action ends the process.
    CSignalWatch watch;
    ASSERT_GE(watch.ReadHandle(), 0);
    EXPECT_EQ(watch.TakeSignal(), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);  // handled: the test goes on
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_EQ(watch.TakeSignal(), SIGTERM);
    EXPECT_EQ(watch.TakeSignal(), SIGINT);
    EXPECT_EQ(watch.TakeSignal(), 0);
}

}  // namespace
}  // namespace ledgerhub::platform
