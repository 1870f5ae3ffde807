/*
 * Starts the current test a second time, as a child program inside fresh network and process
 * namespaces, and turns the child's outcome into the outer test's result. RunInOwnNamespaces first
 * asks the environment whether it already is the inner run, then probes whether namespaces can be
 * made here, and only then starts this program again with a filter for the one test. The
 * environment variable is what tells the two runs apart.
 */
#include "tests/support/OwnNamespaces.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ledgerhub/platform/Process.h"

namespace ledgerhub::test {

namespace {

// Marks the inner run, so that it does not try again.
constexpr const char* kInsideVariable = "LEDGERHUB_TEST_OWN_NAMESPACES";
constexpr auto kInnerTimeout = std::chrono::minutes(10);

std::vector<std::string> InNamespaces(std::vector<std::string> command) {
    // A new network namespace has only a loopback device, and it is down.
    std::vector<std::string> wrapped = {"unshare",
                                        "--net",
                                        "--pid",
                                        "--fork",
                                        "--mount-proc",
                                        "sh",
                                        "-c",
                                        "ip link set lo up && exec \"$@\"",
                                        "sh"};
    // The command becomes the shell's positional parameters, so "$@" hands on each argument
    // unsplit; the last "sh" above only fills $0.
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

}  // namespace

bool InsideOwnNamespaces() {
    const char* inside = std::getenv(kInsideVariable);
    return inside != nullptr && inside[0] == '1';
}

NamespaceRun RunInOwnNamespaces() {
    NamespaceRun result;
    if (InsideOwnNamespaces()) {
        result.inside = true;
        return result;
    }
    // A trivial command goes through the same wrapping first, so that a machine without namespaces
    // gives a skip and not a failure.
    const auto probe = platform::RunProgram(InNamespaces({"true"}), std::chrono::seconds(30));
    if (!probe || probe->exitCode != 0) {
        result.skipReason =
            "no network and process namespaces of its own here (unshare and ip, as root or with "
            "user namespaces): " +
            (probe ? probe->errors : std::string("unshare did not run"));
        return result;
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // Resolved here, because inside the wrapped command /proc/self/exe would name the shell that
    // opens it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    setenv(kInsideVariable, "1", 1);
    const auto run = platform::RunProgram(InNamespaces({self, filter}), kInnerTimeout);
    unsetenv(kInsideVariable);
    // The exit code alone proves too little: a filter that matches nothing, or a skipped test,
    // also ends with 0, so the summary must count one passed test.
    if (!run) {
        ADD_FAILURE() << "the test did not end in its namespaces";
    } else if (run->exitCode != 0 || run->output.find("[  PASSED  ] 1 test") == std::string::npos) {
        ADD_FAILURE() << "in its own namespaces the test failed:\n" << run->output << run->errors;
    }
    // Here inside is still false, so the macro leaves the outer test without running its body.
    return result;
}

}  // namespace ledgerhub::test
