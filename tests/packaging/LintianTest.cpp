// The packages built from this tree as lintian, Debian's package checker, sees them: no error and
// no warning in the package or its debug symbols. Skipped with the reason where lintian, cpack or
// dpkg-shlibdeps is not installed (scripts/lib.sh installs them).

#include <gtest/gtest.h>

#include <chrono>

#include "ledgerhub/platform/Process.h"
#include "tests/packaging/BuiltPackage.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

using namespace std::chrono_literals;

TEST(LintianTest, ThePackageAndItsSymbolsHaveNoErrorOrWarning) {
    const auto lintian = platform::RunProgram({"sh", "-c", "command -v lintian"}, 60s);
    if (!lintian || lintian->exitCode != 0) GTEST_SKIP() << "lintian is not installed";
    CTempFolder work;
    const BuiltPackage built = BuildPackage(work.Path() + "package");
    if (!built.missing.empty()) GTEST_SKIP() << built.missing << " is not installed";
    ASSERT_EQ(built.failure, "");

    for (const std::string& package : {built.deb, built.debugDeb}) {
        const auto run = platform::RunProgram(
            {"lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", package}, 600s);
        ASSERT_TRUE(run.has_value()) << "lintian did not end";
        EXPECT_EQ(run->exitCode, 0) << package << ":\n" << run->output << run->errors;
        // Nothing at all to show, whatever the exit code says.
        EXPECT_EQ(run->output, "") << package;
    }
}

}  // namespace
}  // namespace ledgerhub::test
