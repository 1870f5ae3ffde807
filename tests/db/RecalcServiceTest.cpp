/*
 * Runs cost recalculations against the embedded database and follows each from request to logged
 * outcome. OnRecalcCost hands a job to the launcher; the job posts WM_RECALC_DONE with its result,
 * and OnRecalcDone makes the service free again. The fixture plays the console's part by taking
 * the posted message and calling that handler itself. Some tests pass their own launcher instead,
 * to hold a job back or refuse it.
 */
#include "ledgerhub/db/RecalcService.h"

#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProgramLog.h"
#include "tests/support/EmbeddedProviderData.h"
#include "tests/support/QueuedPost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ledgerhub::db {
namespace {

using namespace std::chrono_literals;

using test::CQueuedPost;

class RecalcServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One product bought in March at 5 and in April at 15, in both stores.
        for (const char* database : {"VRN_Data", "VRN_Demo"}) {
            for (const char* statement :
                 {"insert into tblProduct(ID, Code, Name) values (1, 'P1', 'Tea')",
                  "insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice) "
                  "values (1, '2024-03-10', 10, 5), (1, '2024-04-10', 10, 15)"})
                ASSERT_EQ(m_data.Ctl({"exec", database, statement}).exitCode, 0);
        }
    }
    // Stops the runner while the members a job uses still exist.
    void TearDown() override { EXPECT_TRUE(m_runner.Stop(std::chrono::seconds(30))); }

    // Waits for the job's message and handles it as the console does; the job's result.
    int Finish(CRecalcService& service) {
        const auto message = m_post.Next();
        EXPECT_TRUE(message) << "no WM_RECALC_DONE";
        // INT_MIN is a result no test expects, so a missing message cannot pass for an outcome.
        if (!message) return INT_MIN;
        EXPECT_EQ(message->message, platform::WM_RECALC_DONE);
        EXPECT_EQ(message->lParam, 0);
        // Without this call the service would stay busy and turn the next request away.
        service.OnRecalcDone();
        // Going through a signed type of pointer size keeps a posted -1 as -1.
        return static_cast<int>(static_cast<std::intptr_t>(message->wParam));
    }

    std::string Cost(const std::string& database) const {
        return m_data.Ctl({"query", database, "select CostPrice from tblProduct"}).output;
    }

    std::vector<std::string> LogLines() const {
        // A log that does not exist reads as empty text and so gives no lines.
        std::istringstream text(
            platform::ReadWholeFile(platform::CProgramLog(m_program.Path()).FilePath(), 1 << 20)
                .value_or(""));
        std::vector<std::string> lines;
        // Drops the 24 characters in front of the "[1]" part, so lines can be compared whole. A
        // shorter line would make substr throw.
        for (std::string line; std::getline(text, line);) lines.push_back(line.substr(24));
        return lines;
    }

    test::CEmbeddedProviderData m_data;
    test::CTempFolder m_program;
    CQueuedPost m_post;
    jobs::CJobRunner m_runner;
    // Declared last because it needs the post, the program folder and the runner's launcher.
    CRecalcService m_service{m_post, m_program.Path(), m_runner.Launcher()};
};

TEST(RecalcStatementTest, SignedDecimalArguments) {
    EXPECT_EQ(RecalcStatement(2024, 3), u"exec proc_CaculateCostAll 2024,3");
    EXPECT_EQ(RecalcStatement(-1, 0), u"exec proc_CaculateCostAll -1,0");
    // The extremes of the 32-bit range show that sign and all digits reach the statement.
    EXPECT_EQ(RecalcStatement(INT32_MIN, INT32_MAX),
              u"exec proc_CaculateCostAll -2147483648,2147483647");
}

TEST_F(RecalcServiceTest, RunsTheProcedureOnTheRequestedStoreAndLogsTheOutcome) {
    struct Case {
        std::u16string store;
        std::int32_t first, second;
        std::u16string server;
        const char* dataCost;  // up to March: 5; all purchases: 10
        const char* demoCost;
        const char* outcome;
    };
    // The store name picks the database: 体验店铺 goes to VRN_Demo, and the other two names to
    // VRN_Data. The costs follow from the purchases in SetUp: March alone gives 5, and both give
    // (10 * 5 + 10 * 15) / 20 = 10.
    const Case cases[] = {
        {u"我的店铺", 2024, 3, u"127.0.0.1", "5.0\n", "0.0\n", "成功"},
        {u"体验店铺", -1, 0, u"localhost", "0.0\n", "10.0\n", "成功"},
        {u"其他店铺", -1, 0, u"127.0.0.1", "10.0\n", "0.0\n", "成功"},
        // A server that is not this machine: no connection, so the procedure fails.
        {u"我的店铺", -1, 0, u"192.0.2.1", "0.0\n", "0.0\n", "失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.store + u" " + c.server));
        // Sets both databases back to 0, so a cost left by an earlier case cannot pass for this
        // one's, and the store not asked for must still show 0.
        for (const char* database : {"VRN_Data", "VRN_Demo"})
            ASSERT_EQ(
                m_data.Ctl({"exec", database, "update tblProduct set CostPrice = 0"}).exitCode, 0);

        m_service.OnRecalcCost(c.first, c.second, c.store, c.server);
        EXPECT_TRUE(m_service.RecalcBusy());
        const int result = Finish(m_service);
        EXPECT_FALSE(m_service.RecalcBusy());
        // Only -1 means failure. Any other value counts as success, so the test does not fix which
        // one comes back.
        EXPECT_EQ(result == -1, std::string(c.outcome) == "失败") << result;
        EXPECT_EQ(Cost("VRN_Data"), c.dataCost);
        EXPECT_EQ(Cost("VRN_Demo"), c.demoCost);
        ASSERT_FALSE(LogLines().empty());
        EXPECT_EQ(LogLines().back(),
                  "[1] " + platform::WideToUtf8(RecalcStatement(c.first, c.second)) + c.outcome);
    }
    // One line for each case: the log is added to, not rewritten.
    EXPECT_EQ(LogLines().size(), 4u);
}

TEST_F(RecalcServiceTest, AFailingProcedureIsLoggedAsAFailure) {
    // Here the connection works and the procedure itself fails, since its new body reads a table
    // that does not exist.
    ASSERT_EQ(m_data
                  .Ctl({"exec", "VRN_Data",
                        "update sysprocedures set body = 'select * from "
                        "tblMissing' where name = 'proc_CaculateCostAll'"})
                  .exitCode,
              0);
    m_service.OnRecalcCost(2024, 3, u"我的店铺", u"127.0.0.1");
    EXPECT_EQ(Finish(m_service), -1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"[1] exec proc_CaculateCostAll 2024,3失败"});
}

TEST_F(RecalcServiceTest, OneJobAtATime) {
    std::vector<jobs::Job> held;
    // Keeps the job instead of running it, so the service stays busy for as long as the test
    // needs.
    CRecalcService service(m_post, m_program.Path(), [&](jobs::Job job) {
        held.push_back(std::move(job));
        return true;
    });
    service.OnRecalcCost(2024, 3, u"我的店铺", u"127.0.0.1");
    // Dropped, not queued: no second job is held, and VRN_Demo's cost is still 0 after the first
    // has run.
    service.OnRecalcCost(-1, 0, u"体验店铺", u"127.0.0.1");
    ASSERT_EQ(held.size(), 1u);

    ASSERT_TRUE(m_runner.Start(std::move(held[0])));
    EXPECT_TRUE(service.RecalcBusy());
    Finish(service);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"[1] exec proc_CaculateCostAll 2024,3成功"});
    EXPECT_EQ(Cost("VRN_Demo"), "0.0\n");

    // The message has been handled: the next request starts a job again.
    service.OnRecalcCost(-1, 0, u"体验店铺", u"127.0.0.1");
    // The moved-from first job still takes up its place in the vector, so a second launch makes
    // the size 2.
    EXPECT_EQ(held.size(), 2u);
}

TEST_F(RecalcServiceTest, WithoutTheLibraryNothingIsLogged) {
    CRecalcService service(m_post, m_program.Path(), m_runner.Launcher(), u"NoSuchProvider.dll");
    service.OnRecalcCost(2024, 3, u"我的店铺", u"127.0.0.1");
    EXPECT_TRUE(service.RecalcBusy());
    // The result is 0 here, not the -1 of a failed procedure. The message is posted all the same,
    // as it is what ends the busy state.
    EXPECT_EQ(Finish(service), 0);
    EXPECT_FALSE(service.RecalcBusy());
    EXPECT_FALSE(platform::PathExists(m_program.File("log")));
}

TEST(RecalcServiceLaunchTest, AJobThatCannotStartLeavesTheServiceFree) {
    CQueuedPost post;
    int launches = 0;
    // Refuses the first launch and accepts the second without running it. A refused job posts no
    // message, so the service has to free itself.
    CRecalcService service(post, "/nonexistent/", [&](auto) { return ++launches > 1; });
    service.OnRecalcCost(2024, 3, u"我的店铺", u"127.0.0.1");
    EXPECT_FALSE(service.RecalcBusy());
    service.OnRecalcCost(2024, 3, u"我的店铺", u"127.0.0.1");
    EXPECT_TRUE(service.RecalcBusy());
    EXPECT_EQ(launches, 2);
}

}  // namespace
}  // namespace ledgerhub::db
