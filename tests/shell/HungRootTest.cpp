// The backup root on a mount whose server has stopped answering: the console still starts,
// serves every other client and its operator, keeps the asking client's answers in order once
// the mount answers again, and ends on SIGTERM while a worker still waits on the mount.

#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/shell/ConsoleRunFixture.h"
#include "tests/support/HungMount.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ledgerhub::test {
namespace {

using namespace std::chrono_literals;

// One store client that has logged in.
void LogIn(CProtocolClient& client, std::u16string_view name) {
    ASSERT_TRUE(client.Connect(net::kListenPort));
    ASSERT_TRUE(client.Send(LoginRequest(u"店长", u"正式", name, 1)));
    const auto reply = client.Read();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Command(), net::CMD_LOGIN_REPLY);
}

void ExpectKeepAliveAnswered(CProtocolClient& client) {
    ASSERT_TRUE(client.Send(BareRequest(net::CMD_KEEPALIVE)));
    const auto reply = client.Read(60'000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Command(), net::CMD_KEEPALIVE_REPLY);
}

class HungRootTest : public ConsoleRunFixture {
protected:
    void SetUp() override {
        ConsoleRunFixture::SetUp();
        std::filesystem::create_directory(m_shared.File("root"));
        std::ofstream(m_copy.Folder() + "registry.ini")
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder="
            << m_mountPoint.File("root") << "\n";
        // A thread that waits in the kernel on a stopped mount cannot be stopped for the leak
        // check at exit, which would then wait for it as long as the mount.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    }
    void TearDown() override { unsetenv("ASAN_OPTIONS"); }

    static platform::ProgramRun Ctl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), platform::ProgramFolder() + "../../bin/ledgerhubctl");
        return platform::RunProgram(arguments, kEndTimeout)
            .value_or(platform::ProgramRun{-1, "", "ledgerhubctl did not run"});
    }

    CTempFolder m_shared;
    CTempFolder m_mountPoint;
};

TEST_F(HungRootTest, OtherClientsAreServedWhileTheRootHangsAndTheAskerKeepsItsOrder) {
    CHungMount mount(m_shared.Path(), m_mountPoint.Path());
    ASSERT_TRUE(mount.Mounted()) << "bindfs could not mount (is fuse available?)";
    mount.Freeze();

    test::CChildProcess console;
    const std::string errors = ErrorFile("errors.txt");
    ASSERT_TRUE(m_copy.Start(console, errors));
    ASSERT_TRUE(CProgramCopy::WaitForListening(console)) << m_copy.ReadErrors(errors);

    CProtocolClient asker, other;
    LogIn(asker, u"收银台1");
    LogIn(other, u"收银台2");
    ASSERT_TRUE(asker.Send(ListBackupsRequest(u"我的店铺")));
    ASSERT_TRUE(asker.Send(BareRequest(net::CMD_KEEPALIVE)));
    for (int i = 0; i < 5; ++i) ExpectKeepAliveAnswered(other);
    // The asker's keep-alive waits behind its list, which waits for the root.
    EXPECT_FALSE(asker.TryRead().has_value());

    // The hang is told once it has lasted.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (m_copy.ReadErrors(errors).find("backup root not answering") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(m_copy.ReadErrors(errors).find("backup root not answering for"), std::string::npos);
    ExpectKeepAliveAnswered(other);
    // The operator is told what hangs, within the tool's own wait.
    const platform::ProgramRun status = Ctl({"status"});
    EXPECT_EQ(status.exitCode, 0) << status.errors;
    EXPECT_NE(status.output.find("not answering for"), std::string::npos) << status.output;
    const platform::ProgramRun check = Ctl({"check"});
    EXPECT_EQ(check.exitCode, 2) << check.output;
    EXPECT_NE(check.output.find("backup root not answering"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("no backup"), std::string::npos) << check.output;

    mount.Thaw();
    const auto list = asker.Read(60'000);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->Command(), net::CMD_LIST_BACKUPS_REPLY);
    const auto keepAlive = asker.Read(60'000);
    ASSERT_TRUE(keepAlive.has_value());
    EXPECT_EQ(keepAlive->Command(), net::CMD_KEEPALIVE_REPLY);

    // Stuck again, with a request waiting on the root: SIGTERM still ends the console.
    mount.Freeze();
    ASSERT_TRUE(asker.Send(LatestBackupRequest(u"我的店铺")));
    ExpectKeepAliveAnswered(other);
    ASSERT_TRUE(console.Terminate());
    EXPECT_EQ(console.Wait(kEndTimeout), 0) << m_copy.ReadErrors(errors);
    EXPECT_EQ(m_copy.OperationCodes(), "3300\n3301\n");
}

}  // namespace
}  // namespace ledgerhub::test
