#pragma once
// A data folder for the embedded provider that lies beside the tests, with master, VRN_Data and
// VRN_Demo made by providerctl, and providerctl at hand for checking what the code under test
// did. The provider takes its folder from VRNSQL_DATA, so one per test process.

#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace ledgerhub::test {

class CEmbeddedProviderData {
public:
    // A temporary folder of its own.
    CEmbeddedProviderData() : m_owned(std::in_place) { Init(m_owned->Path()); }
    // The given folder (with a trailing '/'), which providerctl makes when missing.
    explicit CEmbeddedProviderData(const std::string& folder) { Init(folder); }
    ~CEmbeddedProviderData() { unsetenv("VRNSQL_DATA"); }
    CEmbeddedProviderData(const CEmbeddedProviderData&) = delete;
    CEmbeddedProviderData& operator=(const CEmbeddedProviderData&) = delete;

    const std::string& Path() const { return m_path; }

    // providerctl with the arguments; exit code -1 when it could not be run to its end.
    platform::ProgramRun Ctl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), platform::ProgramFolder() + "../../bin/providerctl");
        return platform::RunProgram(arguments, std::chrono::seconds(120))
            .value_or(platform::ProgramRun{-1, "", "providerctl did not run"});
    }

    bool CheckLogin(const std::string& name, const std::string& password) const {
        return Ctl({"check-login", name, password}).exitCode == 0;
    }

private:
    void Init(const std::string& folder) {
        m_path = folder;
        setenv("VRNSQL_DATA", m_path.c_str(), 1);
        const auto init = Ctl({"init"});
        EXPECT_EQ(init.exitCode, 0) << init.errors;
    }

    std::optional<CTempFolder> m_owned;
    std::string m_path;
};

}  // namespace ledgerhub::test
