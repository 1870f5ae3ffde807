/*
 * Runs CPosixServiceManager against a shell script called systemctl that stands first on PATH. The
 * settings file names the unit to ask about; small files beside the script choose its answers, and
 * the calls file collects the arguments it was given. A test writes those files first and then
 * opens the service, so each result can be compared with the answers it was fed. PATH belongs to
 * the whole process, so the fixture saves it and puts it back.
 */
#include "ledgerhub/platform/ServiceManager.h"

#include "ledgerhub/platform/FileSystem.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ledgerhub::platform {
namespace {

// Answers like systemctl from files beside it and notes every call it gets.
constexpr char kFakeSystemctl[] = R"sh(#!/bin/sh
here=$(dirname "$0")
echo "$*" >> "$here/calls"
[ -e "$here/down" ] && { echo "Failed to connect to bus" >&2; exit 1; }
case "$1" in
show)
    case "$2" in
    --property=LoadState) echo "Id=x"; echo "LoadState=$(cat "$here/load")" ;;
    --property=ActiveState) echo "ActiveState=$(cat "$here/active")" ;;
    esac ;;
start) exit "$(cat "$here/start-exit")" ;;
esac
exit 0
)sh";

class ServiceManagerTest : public ::testing::Test {
protected:
    // The script goes in front of the old PATH instead of replacing it, since it needs dirname and
    // cat itself. It must be executable, or the PATH search passes over it.
    void SetUp() override {
        ASSERT_TRUE(CreateFolder(m_bin));
        Write("systemctl", kFakeSystemctl);
        std::filesystem::permissions(m_bin + "/systemctl", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        m_savedPath = path != nullptr ? path : "/usr/bin:/bin";
        setenv("PATH", (m_bin + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }

    // Replaces the whole file, so writing an empty text to calls clears the log. The unnamed
    // stream closes at the end of the statement, before the script can read the file.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(m_bin + "/" + name, std::ios::binary) << text;
    }
    // m_manager exists before a test calls this, so the unit has to be read when the service is
    // opened, not when the manager is built.
    void SetUnit(const std::string& unit) {
        std::ofstream(m_folder.File("registry.ini"), std::ios::binary)
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nSqlServiceUnit=" << unit << "\n";
    }
    // A script that never ran leaves no calls file, which reads as empty.
    std::string Calls() const { return ReadWholeFile(m_bin + "/calls", 1 << 16).value_or(""); }

    test::CTempFolder m_folder;
    std::string m_bin = m_folder.File("bin");
    std::string m_savedPath;
    CSettingsStore m_settings{m_folder.File("registry.ini")};
    CPosixServiceManager m_manager{m_settings};
};

TEST_F(ServiceManagerTest, WithoutAUnitTheEmbeddedEngineRuns) {
    for (const char* registry :
         {"", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n",
          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nSqlServiceUnit=\n"}) {
        SCOPED_TRACE(registry);
        std::ofstream(m_folder.File("registry.ini"), std::ios::binary) << registry;
        const ServiceOpenResult opened = m_manager.OpenService(kSqlServiceName);
        ASSERT_EQ(opened.error, ServiceOpenError::None);
        EXPECT_EQ(opened.service->QueryState(), ServiceState::Running);
    }
    EXPECT_EQ(Calls(), "");
}

TEST_F(ServiceManagerTest, AsksSystemdAboutTheNamedUnit) {
    struct Case {
        const char* name;
        const char* load;
        const char* active;
        int startExit;
        ServiceOpenError error;
        std::optional<ServiceState> state;
        std::optional<bool> started;  // asked only of a stopped unit
    };
    // A "failed" unit counts as stopped and can be started, while an empty active state gives no
    // state at all although the open succeeds.
    const Case cases[] = {
        {"active", "loaded", "active", 0, ServiceOpenError::None, ServiceState::Running, {}},
        {"start accepted", "loaded", "inactive", 0, ServiceOpenError::None, ServiceState::Stopped,
         true},
        {"start refused", "loaded", "inactive", 1, ServiceOpenError::None, ServiceState::Stopped,
         false},
        {"failed unit", "loaded", "failed", 0, ServiceOpenError::None, ServiceState::Stopped, true},
        {"activating",
         "loaded",
         "activating",
         0,
         ServiceOpenError::None,
         ServiceState::StartPending,
         {}},
        {"deactivating",
         "loaded",
         "deactivating",
         0,
         ServiceOpenError::None,
         ServiceState::StopPending,
         {}},
        {"state unreadable", "loaded", "", 0, ServiceOpenError::None, std::nullopt, {}},
        {"unit not found", "not-found", "inactive", 0, ServiceOpenError::NoSuchService, {}, {}},
        {"unit masked", "masked", "inactive", 0, ServiceOpenError::Other, {}, {}},
    };
    SetUnit("mssql-server.service");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Write("load", c.load);
        Write("active", c.active);
        Write("start-exit", std::to_string(c.startExit));
        // Cleared so that a start found below belongs to this case; the check after the loop sees
        // only the last case's calls.
        Write("calls", "");
        const ServiceOpenResult opened = m_manager.OpenService(kSqlServiceName);
        // ASSERT rather than EXPECT, because the lines below use opened.service, which counts only
        // if the open went as expected.
        ASSERT_EQ(opened.error, c.error);
        if (c.error != ServiceOpenError::None) continue;
        EXPECT_EQ(opened.service->QueryState(), c.state);
        if (c.started) {
            EXPECT_EQ(opened.service->Start(), *c.started);
            EXPECT_NE(Calls().find("start --no-block --no-ask-password -- mssql-server.service"),
                      std::string::npos)
                << Calls();
        }
    }
    EXPECT_NE(Calls().find("show --property=LoadState -- mssql-server.service"), std::string::npos);
}

TEST_F(ServiceManagerTest, AManagerThatCannotBeAskedIsUnavailable) {
    SetUnit("mssql-server.service");
    // The mere presence of this file makes the script exit with 1 before it answers anything.
    Write("down", "");
    EXPECT_EQ(m_manager.OpenService(kSqlServiceName).error, ServiceOpenError::ManagerUnavailable);

    // No systemctl at all.
    setenv("PATH", m_folder.File("nothing-here").c_str(), 1);
    EXPECT_EQ(m_manager.OpenService(kSqlServiceName).error, ServiceOpenError::ManagerUnavailable);
}

TEST_F(ServiceManagerTest, OnlyPlainUnitNamesOfTheSqlServiceAreLookedUp) {
    // With this answer ready, a unit that was asked about would open, so NoSuchService shows that
    // the name was refused first.
    Write("load", "loaded");
    SetUnit("x.service; touch pwned");
    EXPECT_EQ(m_manager.OpenService(kSqlServiceName).error, ServiceOpenError::NoSuchService);
    SetUnit("mssql-server.service");
    EXPECT_EQ(m_manager.OpenService(u"MSSQL$SHOP").error, ServiceOpenError::NoSuchService);
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(PathExists(m_folder.File("pwned")));
}

}  // namespace
}  // namespace ledgerhub::platform
