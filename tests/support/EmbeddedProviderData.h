#pragma once
// A data folder of its own for the embedded provider that lies beside the tests, with master,
// VRN_Data and VRN_Demo made by providerctl, and providerctl at hand for checking what the code
// under test did. The provider takes its folder from VRNSQL_DATA, so one per test process.

#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace ledgerhub::test {

class CEmbeddedProviderData {
public:
    CEmbeddedProviderData() {
        setenv("VRNSQL_DATA", m_folder.Path().c_str(), 1);
        const auto init = Ctl({"init"});
        EXPECT_EQ(init.exitCode, 0) << init.errors;
    }
    ~CEmbeddedProviderData() { unsetenv("VRNSQL_DATA"); }
    CEmbeddedProviderData(const CEmbeddedProviderData&) = delete;
    CEmbeddedProviderData& operator=(const CEmbeddedProviderData&) = delete;

    const std::string& Path() const { return m_folder.Path(); }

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
    CTempFolder m_folder;
};

}  // namespace ledgerhub::test
