#pragma once
// The end-to-end fixture: a fresh installation, the product's port free and no other console
// in sight, since the instance check would refuse the one under test. Its test programs run in
// namespaces of their own, so both hold whatever else runs on the machine.

#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/ProcessList.h"
#include "tests/shell/ProgramCopy.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ledgerhub::test {

class ConsoleRunFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kEndTimeout{120};

    void SetUp() override {
        ASSERT_EQ(platform::CountProcesses("ledgerhub"), 0)
            << "another ledgerhub runs on this machine; stop it before these tests";
        ASSERT_TRUE(CProgramCopy::WaitForFreePort())
            << "port " << net::kListenPort << " is taken by another program";
    }

    std::string ErrorFile(const char* name) const { return m_copy.Folder() + name; }

    CProgramCopy m_copy;
};

}  // namespace ledgerhub::test
