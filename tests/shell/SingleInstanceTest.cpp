/*
 * Runs real copies of the console against each other to check that one session holds a single
 * instance. StartFirst brings up a console that listens, and StopFirst ends it and expects a clean
 * exit. Between or after these calls the tests start further copies.
 */
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/shell/ConsoleApp.h"
#include "ledgerhub/shell/ExitCodes.h"
#include "tests/shell/ConsoleRunFixture.h"

namespace ledgerhub::test {
namespace {

const std::string kRefusal = platform::WideToUtf8(shell::kAlreadyRunningText);

class SingleInstanceTest : public ConsoleRunFixture {
protected:
    void StartFirst() {
        ASSERT_TRUE(m_copy.Start(m_first, ErrorFile("first.txt")));
        ASSERT_TRUE(CProgramCopy::WaitForListening(m_first))
            << m_copy.ReadErrors(ErrorFile("first.txt"));
    }
    // An exit code of 0 shows that the console handled SIGTERM itself; death by that signal would
    // give 128 + 15 = 143.
    void StopFirst() {
        ASSERT_TRUE(m_first.Terminate());
        EXPECT_EQ(m_first.Wait(kEndTimeout), 0);
    }

    test::CChildProcess m_first;
};

TEST_F(SingleInstanceTest, SecondCopyIsRefusedAndTheFirstRunsOn) {
    StartFirst();
    // The first case reuses the running program's file name; the second runs the same content
    // under a name that Run copies on first use.
    struct Case {
        const char* name;
        bool refusedWithMessage;  // else stopped silently by the session's mutex
    } cases[] = {{"ledgerhub", true}, {"ledgerhub-copy", false}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const auto second = m_copy.Run(each.name);
        EXPECT_EQ(second.exitCode, shell::kExitAlreadyRunning) << second.errors;
        EXPECT_EQ(second.errors.find(kRefusal) != std::string::npos, each.refusedWithMessage)
            << second.errors;
        EXPECT_TRUE(m_first.Running());
        EXPECT_TRUE(CProgramCopy::PortAnswers());
    }
    StopFirst();
    // Three runs leave just two codes, so the refused copies must add nothing to the log.
    EXPECT_EQ(m_copy.OperationCodes(), "3300\n3301\n");
}

TEST_F(SingleInstanceTest, NewCopyStartsOnceTheFirstHasEnded) {
    StartFirst();
    StopFirst();
    // StopFirst has already waited for the first process to end, so this start does not overlap
    // with it.
    test::CChildProcess next;
    ASSERT_TRUE(m_copy.Start(next, ErrorFile("next.txt")));
    EXPECT_TRUE(CProgramCopy::WaitForListening(next)) << m_copy.ReadErrors(ErrorFile("next.txt"));
    ASSERT_TRUE(next.Terminate());
    EXPECT_EQ(next.Wait(kEndTimeout), 0);
}

}  // namespace
}  // namespace ledgerhub::test
