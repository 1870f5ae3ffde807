/*
 * Tests how a console start brings the database login and the password file into agreement. Most
 * cases run against an embedded provider with its own data, and the last uses a scripted one that
 * refuses statements. They observe the waits requested, the bytes of the password file, the login
 * itself and the program log. A start that asks for 500 ms alone got by without a further round;
 * 500 and then 1000 mean that it went on.
 */
#include "ledgerhub/db/LoginProvisioning.h"

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProgramLog.h"
#include "tests/db/ScriptedProviderControl.h"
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
        // The callback records each wait and returns at once, so the tests see the delays without
        // spending them.
        std::vector<long> waits;
        provisioning.ProvisionAtStart(
            [&](std::chrono::milliseconds wait) { waits.push_back(wait.count()); });
        return waits;
    }
    std::vector<long> Start() { return Start(m_provisioning); }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string Password() const {
        std::string password;
        EXPECT_TRUE(m_passwords.ReadPassword(password));
        return password;
    }
    // The placeholder lets a deleted file be compared like any other content.
    std::string FileBytes() const {
        return platform::ReadWholeFile(m_passwords.FilePath(), 1024).value_or("<missing>");
    }

    // The program log's lines without their time stamps.
    std::vector<std::string> LogLines() const {
        const auto log =
            platform::ReadWholeFile(platform::CProgramLog(m_program.Path()).FilePath(), 1 << 20);
        std::vector<std::string> lines;
        std::istringstream stream(log.value_or(""));
        for (std::string line; std::getline(stream, line);) {
            // Cuts after the first "] ", where the time stamp ends; a line without one is kept
            // whole. A log that does not exist gives no lines.
            const auto text = line.find("] ");
            lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
        }
        return lines;
    }

    // Proves the agreement from both ends: the password read from the file opens the login, and
    // the login is listed as sysadmin. If no line begins with its name, the flag stays false and
    // the check fails.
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
    // Password file and program log both live in the temporary program folder, so a test starts
    // without either.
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
    // A start that succeeds writes nothing to the log.
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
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
    // The cases run in sequence on the same data, each damaging the state that the previous repair
    // left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = FileBytes();
        c.damage();
        EXPECT_EQ(Start(), (std::vector<long>{500, 1000}));
        // The repair writes a new password file instead of restoring the old one, even when only
        // the login was changed.
        EXPECT_NE(FileBytes(), before);
        ExpectTheLoginTakesTheFilesPassword();
        // After the first case this shows that the password set by hand was replaced.
        EXPECT_FALSE(m_data.CheckLogin("VRNLomvarX", "ByHand1"));
    }
}

// An unreachable server says nothing about whether the password is right. Rewriting the file then
// would part it from a login that may still match.
TEST_F(LoginProvisioningTest, WithoutTheProviderOrTheServerTheFileStaysAsItWas) {
    ASSERT_TRUE(m_passwords.WritePasswordFile());
    const std::string file = FileBytes();

    CLoginProvisioning withoutProvider(m_passwords, u"NoSuchProvider.dll");
    EXPECT_EQ(Start(withoutProvider), (std::vector<long>{500, 1000}));
    EXPECT_EQ(FileBytes(), file);
    // Two waits but three failed loads, and each failure gets its own line.
    EXPECT_EQ(LogLines(), std::vector<std::string>(3, "Load(NoSuchProvider.dll)失败"));

    // A data folder without master: the server cannot be reached.
    test::CTempFolder empty;
    // Points the provider at an empty folder for the second half of the test.
    setenv("VRNSQL_DATA", empty.Path().c_str(), 1);
    EXPECT_EQ(Start(), (std::vector<long>{500, 1000}));
    EXPECT_EQ(FileBytes(), file);
}

TEST_F(LoginProvisioningTest, AStartThatCannotWriteThePasswordFileLogsTheStep) {
    // A folder where the file should be: no process, root included, can replace it.
    ASSERT_TRUE(platform::CreateFolder(m_passwords.FilePath()));
    EXPECT_EQ(Start(), (std::vector<long>{500, 1000}));
    const std::string file = m_passwords.FilePath();
    // The order shows the sequence of steps: a failed write, a failed read, then one more attempt
    // to write.
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "WritePasswordFile(" + file + ")失败",
                              "ReadPassword(" + file + ")失败",
                              "WritePasswordFile(" + file + ")失败",
                          }));
}

TEST_F(LoginProvisioningTest, StatementsTheServerRefusesAreLoggedWithoutThePassword) {
    test::CScriptedProviderControl provider;
    provider.SetResult(-1);  // connects, finds the login, refuses every statement
    CLoginProvisioning provisioning(m_passwords, u"ScriptedProvider.dll");
    provisioning.ResetStoreLoginPassword();
    const std::string password = Password();
    // The provider did receive the real password, so the asterisks below belong to the log line
    // and not to the statement sent.
    EXPECT_NE(provider.Calls().find(password), std::string::npos);
    const std::vector<std::string> lines = LogLines();
    // The role statement is tried even though the password statement before it failed.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "EXEC sp_password null,'********',VRNLomvarX失败",
                         "exec sp_addsrvrolemember 'VRNLomvarX', sysadmin失败",
                     }));
    const auto log =
        platform::ReadWholeFile(platform::CProgramLog(m_program.Path()).FilePath(), 1 << 20);
    // Searches the raw log, time stamps included, so the password cannot hide in a part that
    // LogLines cuts off.
    EXPECT_EQ(log.value_or("").find(password), std::string::npos);
}

}  // namespace
}  // namespace ledgerhub::db
