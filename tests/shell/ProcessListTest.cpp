#include "ledgerhub/platform/ProcessList.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ledgerhub::platform {
namespace {

using namespace std::chrono_literals;

// Waits until the count reaches the value (a child's name is set once it has loaded its program).
int WaitForCount(std::string_view name, int wanted) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    int count = CountProcesses(name);
    while (count != wanted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        count = CountProcesses(name);
    }
    return count;
}

TEST(ProcessListTest, CountsRunningProcessesByNameWithoutRegardToCase) {
    test::CTempFolder folder;
    // A name of its own, so that other programs on the machine do not count.
    const std::string program = folder.File("lh-count-test");
    std::filesystem::copy_file("/bin/sleep", program);
    test::CChildProcess first, second;
    ASSERT_TRUE(first.Start({program, "60"}, folder.File("first.txt")));
    ASSERT_TRUE(second.Start({program, "60"}, folder.File("second.txt")));
    EXPECT_EQ(WaitForCount("LH-Count-Test", 2), 2);
    EXPECT_EQ(CountProcesses("lh-count-test"), 2);
    EXPECT_EQ(CountProcesses("lh-count"), 0);

    // An ended child that is not yet reaped no longer counts.
    ASSERT_TRUE(first.Terminate());
    EXPECT_EQ(WaitForCount("lh-count-test", 1), 1);
    EXPECT_EQ(first.Wait(30s), 128 + 15);
}

}  // namespace
}  // namespace ledgerhub::platform
