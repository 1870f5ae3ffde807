/*
 * Runs small shell commands to check that a program's output, errors and exit code come back
 * separately, and that a run which cannot finish normally gives no result.
 */
#include "ledgerhub/platform/Process.h"

#include <gtest/gtest.h>

namespace ledgerhub::platform {
namespace {

using namespace std::chrono_literals;

TEST(ProcessTest, CollectsOutputErrorsAndExitCode) {
    const auto run = RunProgram({"sh", "-c", "echo out; echo err >&2; exit 3"}, 30s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exitCode, 3);
    EXPECT_EQ(run->output, "out\n");
    EXPECT_EQ(run->errors, "err\n");
}

TEST(ProcessTest, ArgumentsReachTheProgramUnchanged) {
    // Quotes, a variable, backticks and a pipe: had a shell read this argument, the output would
    // differ.
    const std::string tricky = "a b; echo 'injected' \"$HOME\" `id` | cat";
    const auto run = RunProgram({"printf", "%s|%s", tricky, ""}, 30s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->output, tricky + "|");
}

TEST(ProcessTest, FailuresGiveNothing) {
    EXPECT_FALSE(RunProgram({"ledgerhub-no-such-program"}, 30s));
    EXPECT_FALSE(RunProgram({}, 30s));
    // Ended by a signal.
    EXPECT_FALSE(RunProgram({"sh", "-c", "kill -TERM $$"}, 30s));
    // Still running at the deadline, with its output open or closed: killed.
    EXPECT_FALSE(RunProgram({"sleep", "60"}, 200ms));
    // Both outputs reach their end at once here, so the deadline must also limit the wait for the
    // exit.
    EXPECT_FALSE(RunProgram({"sh", "-c", "exec >&- 2>&-; sleep 60"}, 200ms));
}

}  // namespace
}  // namespace ledgerhub::platform
