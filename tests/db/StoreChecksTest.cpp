/*
 * Pins down the number each store check answers for each state of the SQL service and the
 * databases. The service check runs against a fake manager, whose fields set what it answers and
 * record what it was asked. The database check runs against the embedded provider's real data,
 * with databases dropped to produce each case.
 */
#include "ledgerhub/db/StoreChecks.h"

#include "tests/support/EmbeddedProviderData.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ledgerhub::db {
namespace {

using platform::ServiceOpenError;
using platform::ServiceState;

// One object holds both the answers and the record, and the service it hands out refers back to
// it. The manager must therefore outlive that service.
class CFakeServiceManager final : public platform::IServiceManager {
public:
    ServiceOpenError error = ServiceOpenError::None;
    std::optional<ServiceState> state;
    // The answer to both start and continue requests.
    bool accepts = false;
    std::string opened;
    std::string requests;

    platform::ServiceOpenResult OpenService(std::u16string_view name) override {
        // Copies the name character by character, which is enough for a plain ASCII service name.
        opened.assign(name.begin(), name.end());
        if (error != ServiceOpenError::None) return {nullptr, error};
        return {std::make_unique<CService>(*this), ServiceOpenError::None};
    }

private:
    class CService final : public platform::IService {
    public:
        explicit CService(CFakeServiceManager& manager) : m_manager(manager) {}
        std::optional<ServiceState> QueryState() override { return m_manager.state; }
        bool Start() override { return Request("start"); }
        bool Continue() override { return Request("continue"); }

    private:
        // Records the request before answering, so a refused one is seen as well. Two requests
        // would run together as "startstart" and fail the comparison.
        bool Request(const char* what) {
            m_manager.requests += what;
            return m_manager.accepts;
        }
        CFakeServiceManager& m_manager;
    };
};

TEST(CheckSqlServiceTest, AnswersEveryCode) {
    struct Case {
        const char* name;
        ServiceOpenError error;
        std::optional<ServiceState> state;
        bool accepts;
        int code;
        const char* requests;
    };
    // Rows that expect no request mostly set accepts to true, so the code cannot come from a
    // refusal. "running" sets it to false and still expects 500, as nothing needs to be asked.
    const Case cases[] = {
        {"manager unavailable", ServiceOpenError::ManagerUnavailable, {}, true, 700, ""},
        {"no such service", ServiceOpenError::NoSuchService, {}, true, 100, ""},
        {"open failed", ServiceOpenError::Other, {}, true, 200, ""},
        {"state unreadable", ServiceOpenError::None, std::nullopt, true, 300, ""},
        {"stopped, start refused", ServiceOpenError::None, ServiceState::Stopped, false, 400,
         "start"},
        {"stopped, start accepted", ServiceOpenError::None, ServiceState::Stopped, true, 500,
         "start"},
        {"paused, continue refused", ServiceOpenError::None, ServiceState::Paused, false, 400,
         "continue"},
        {"paused, continue accepted", ServiceOpenError::None, ServiceState::Paused, true, 500,
         "continue"},
        {"running", ServiceOpenError::None, ServiceState::Running, false, 500, ""},
        {"start pending", ServiceOpenError::None, ServiceState::StartPending, true, 600, ""},
        {"stop pending", ServiceOpenError::None, ServiceState::StopPending, true, 600, ""},
        {"continue pending", ServiceOpenError::None, ServiceState::ContinuePending, true, 600, ""},
        {"pause pending", ServiceOpenError::None, ServiceState::PausePending, true, 600, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each row, so the recorded name and requests start empty.
        CFakeServiceManager manager;
        manager.error = c.error;
        manager.state = c.state;
        manager.accepts = c.accepts;
        EXPECT_EQ(CheckSqlService(manager), c.code);
        EXPECT_EQ(manager.opened, "MSSQLSERVER");
        EXPECT_EQ(manager.requests, c.requests);
    }
}

class CheckStoreDatabasesTest : public ::testing::Test {
protected:
    test::CEmbeddedProviderData m_data;
};

TEST_F(CheckStoreDatabasesTest, AnswersByTheStoreDatabasesThatExist) {
    struct Case {
        std::vector<std::string> dropped;
        int code;
    };
    // A missing VRN_Data decides the answer whether or not VRN_Demo exists: 300 both times. 400
    // means that only VRN_Demo is missing.
    const Case cases[] = {
        {{}, 500}, {{"VRN_Demo"}, 400}, {{"VRN_Data"}, 300}, {{"VRN_Data", "VRN_Demo"}, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.dropped));
        // Brings back the databases the previous row dropped.
        ASSERT_EQ(m_data.Ctl({"init"}).exitCode, 0);
        for (const auto& name : c.dropped) ASSERT_EQ(m_data.Ctl({"drop-db", name}).exitCode, 0);
        EXPECT_EQ(CheckStoreDatabases(), c.code);
    }
}

TEST_F(CheckStoreDatabasesTest, WithoutTheLibraryOrTheServer) {
    EXPECT_EQ(CheckStoreDatabases(u"NoSuchProvider.dll"), 100);
    // A data folder without master: no server to connect to.
    test::CTempFolder empty;
    // The 1 replaces a value already set. The library still loads but finds no server, which gives
    // 200 and not 100.
    setenv("VRNSQL_DATA", empty.Path().c_str(), 1);
    EXPECT_EQ(CheckStoreDatabases(), 200);
}

}  // namespace
}  // namespace ledgerhub::db
