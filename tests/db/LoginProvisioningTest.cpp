#include "ledgerhub/db/LoginProvisioning.h"

#include "ledgerhub/platform/FileSystem.h"
#include "tests/support/EmbeddedProviderData.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ledgerhub::db {
namespace {

class LoginProvisioningTest : public ::testing::Test {
protected:
    // One console start; the waits it asked for, in milliseconds.
    std::vector<long> Start(CLoginProvisioning& provisioning) {
        std::vector<long> waits;
        provisioning.ProvisionAtStart(
            [&](std::chrono::milliseconds wait) { waits.push_back(wait.count()); });
        return waits;
    }
    std::vector<long> Start() { return Start(m_provisioning); }

    std::string Password() const {
        std::string password;
        EXPECT_TRUE(m_passwords.ReadPassword(password));
        return password;
    }
    std::string FileBytes() const {
        return platform::ReadWholeFile(m_passwords.FilePath(), 1024).value_or("<missing>");
    }

    void ExpectTheLoginTakesTheFilesPassword() const {
        EXPECT_TRUE(m_data.CheckLogin("VRNLomvarX", Password()));
        const auto logins = m_data.Ctl({"logins"});
        std::istringstream lines(logins.output);
        bool sysadmin = false;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("VRNLomvarX", 0) == 0)
                sysadmin = line.find("sysadmin") != std::string::npos;
        EXPECT_TRUE(sysadmin) << logins.output;
    }

    test::CEmbeddedProviderData m_data;
    test::CTempFolder m_program;
    CPasswordStore m_passwords{m_program.Path()};
    CLoginProvisioning m_provisioning{m_passwords};
};

TEST_F(LoginProvisioningTest, FirstStartCreatesTheLoginAndASecondChangesNothing) {
    EXPECT_EQ(Start(), std::vector<long>{500});
    ExpectTheLoginTakesTheFilesPassword();

    const std::string file = FileBytes();
    EXPECT_EQ(Start(), std::vector<long>{500});
    EXPECT_EQ(FileBytes(), file);
    ExpectTheLoginTakesTheFilesPassword();
}

TEST_F(LoginProvisioningTest, AStartRepairsALoginThatNoLongerMatchesTheFile) {
    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"password changed by hand",
         [&] {
             ASSERT_EQ(m_data.Ctl({"exec", "master", "EXEC sp_password null,'ByHand1',VRNLomvarX"})
                           .exitCode,
                       0);
             ASSERT_TRUE(m_data.CheckLogin("VRNLomvarX", "ByHand1"));
         }},
        {"file deleted", [&] { ASSERT_TRUE(platform::RemoveFile(m_passwords.FilePath())); }},
        {"file cut short",
         [&] {
             const std::string bytes = FileBytes().substr(0, 200);
             ASSERT_TRUE(platform::ReplaceFileAtomically(
                 m_passwords.FilePath(),
                 {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
         }},
    };
    ASSERT_EQ(Start(), std::vector<long>{500});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = FileBytes();
        c.damage();
        EXPECT_EQ(Start(), (std::vector<long>{500, 1000}));
        EXPECT_NE(FileBytes(), before);
        ExpectTheLoginTakesTheFilesPassword();
        EXPECT_FALSE(m_data.CheckLogin("VRNLomvarX", "ByHand1"));
    }
}

TEST_F(LoginProvisioningTest, WithoutTheProviderOrTheServerTheFileStaysAsItWas) {
    ASSERT_TRUE(m_passwords.WritePasswordFile());
    const std::string file = FileBytes();

    CLoginProvisioning withoutProvider(m_passwords, u"NoSuchProvider.dll");
    EXPECT_EQ(Start(withoutProvider), (std::vector<long>{500, 1000}));
    EXPECT_EQ(FileBytes(), file);

    // A data folder without master: the server cannot be reached.
    test::CTempFolder empty;
    setenv("VRNSQL_DATA", empty.Path().c_str(), 1);
    EXPECT_EQ(Start(), (std::vector<long>{500, 1000}));
    EXPECT_EQ(FileBytes(), file);
}

}  // namespace
}  // namespace ledgerhub::db
