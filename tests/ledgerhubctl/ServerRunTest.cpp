// The built ledgerhub and ledgerhubctl together, as an operator uses them from a shell. Each
// test runs in network and process namespaces of its own, so port 15879 and the instance check
// see only what the test starts.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/LocalSocket.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/shell/ConsoleApp.h"
#include "ledgerhub/shell/ConsoleDlg.h"
#include "ledgerhub/shell/ExitCodes.h"
#include "tests/shell/ProgramCopy.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

using namespace std::chrono_literals;

// Upper limit for a command to finish, for a message to appear and for the console to end. Passing
// tests do not wait it out, as the loops return as soon as their condition holds.
constexpr auto kEndTimeout = 120s;
const std::string kListening = "ledgerhub: listening on port 15879\n";
const std::string kPortBusy = "ledgerhub: port 15879 is in use by another program";

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Holds one program copy and the console started from it. The console process is declared last and
// so destroyed first, before the copy whose folder it runs in.
class ServerRunTest : public ::testing::Test {
protected:
    // Made inside the namespaces only.
    void MakeCopy() {
        // The error file's path is set again with each copy, because a test may discard one
        // installation and make another in a different folder.
        m_copy.emplace();
        m_errors = m_copy->Folder() + "errors.txt";
    }

    // Runs the built ledgerhubctl against the running console, unlike m_copy->Ctl, which these
    // tests use for SQL on the store database. A run that could not be made gives exit code -1
    // with a message, so the caller's expectations fail with a readable reason.
    platform::ProgramRun Ctl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), platform::ProgramFolder() + "../../bin/ledgerhubctl");
        return platform::RunProgram(arguments, kEndTimeout)
            .value_or(platform::ProgramRun{-1, "", "ledgerhubctl did not run"});
    }

    std::string Errors() const { return m_copy->ReadErrors(m_errors); }

    // Waits until the console's messages hold the text; false when it ends first or after two
    // minutes.
    bool WaitForMessage(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + kEndTimeout;
        while (std::chrono::steady_clock::now() < end) {
            // The text is looked for before the process state, so a console that has already ended
            // still counts if its message was written.
            if (Errors().find(text) != std::string::npos) return true;
            if (!m_console.Running()) return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::optional<CProgramCopy> m_copy;
    std::string m_errors;
    test::CChildProcess m_console;
};

TEST_F(ServerRunTest, AnOperatorWatchesAndKicksClientsFromTheShell) {
    MakeCopy();
    // Standing in for systemd: the readiness datagram comes once clients can connect.
    const std::string notifyPath = m_copy->Folder() + "notify";
    // Opened before the console starts, so the readiness datagram has somewhere to go and waits in
    // the socket until it is read.
    const platform::SocketHandle manager = platform::OpenLocalDatagramSocket(notifyPath);
    ASSERT_NE(manager, platform::kNoSocket);
    // The child inherits the environment as it is at its start. The variable is removed straight
    // afterwards so that the commands run later do not get it.
    setenv("NOTIFY_SOCKET", notifyPath.c_str(), 1);
    ASSERT_TRUE(m_copy->Start(m_console, m_errors));
    unsetenv("NOTIFY_SOCKET");
    platform::SocketPollEntry ready{.socket = manager};
    ASSERT_EQ(platform::PollSockets({&ready, 1}, 120'000), 1) << Errors();
    std::string datagram(256, '\0');
    const auto got = platform::ReceiveNow(manager, datagram.data(), datagram.size());
    ASSERT_GT(got, 0);
    // The buffer is larger than the datagram, so only the bytes received are compared.
    EXPECT_EQ(datagram.substr(0, static_cast<std::size_t>(got)),
              "READY=1\nSTATUS=listening on port 15879");
    EXPECT_TRUE(CProgramCopy::PortAnswers());
    EXPECT_EQ(Count(Errors(), kListening), 1u) << Errors();

    CProtocolClient client;
    ASSERT_TRUE(client.Connect(net::kListenPort));
    ASSERT_TRUE(client.Send(LoginRequest(u"店长", u"正式", u"收银台1", 2)));
    // Reading the login reply first makes sure the server has handled the login before status
    // counts the clients.
    ASSERT_TRUE(client.Read().has_value());

    auto run = Ctl({"status"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("port         15879 (listening)\nclients      1 online\n"),
              std::string::npos)
        << run.output;
    run = Ctl({"--tsv", "clients"});
    // The leading 1 is the number that kick takes below. The machine name and the 2 from the login
    // appear joined as 收银台1_2.
    EXPECT_EQ(run.output.rfind("1\t店长\t收银台1_2\t正式\t", 0), 0u) << run.output << run.errors;

    run = Ctl({"kick", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // A missing reply alone could also be a timeout, so the closed connection is checked as well.
    EXPECT_TRUE(client.Read(kClientTimeoutMs) == std::nullopt && client.PeerClosed());
    // A kick also bans: the same client moves from the list of clients to the list of bans.
    EXPECT_EQ(Ctl({"--tsv", "bans"}).output.rfind("店长\t收银台1_2\t正式\t", 0), 0u);
    EXPECT_EQ(Ctl({"clients"}).output, "no clients online\n");
    EXPECT_EQ(m_copy->OperationCodes(), "3300\n3302\n");

    // The store client side answers as the server serves it.
    run = Ctl({"backups", "real"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    ASSERT_TRUE(m_console.Terminate());
    EXPECT_EQ(m_console.Wait(kEndTimeout), shell::kExitNormal) << Errors();
    // With the console gone, status has nothing to ask and ends with its own code, 3.
    EXPECT_EQ(Ctl({"status"}).exitCode, 3);
    platform::CloseSocket(manager);
}

TEST_F(ServerRunTest, ABusyPortIsReportedOnceWhileTheListenerKeepsTrying) {
    MakeCopy();
    // Takes the port before the console starts, so the console's first attempt to listen must
    // fail.
    const platform::SocketHandle squatter = platform::OpenListeningSocket(net::kListenPort, 5);
    ASSERT_NE(squatter, platform::kNoSocket);
    ASSERT_TRUE(m_copy->Start(m_console, m_errors));
    ASSERT_TRUE(WaitForMessage(kPortBusy)) << Errors();
    const auto status = Ctl({"status"});
    EXPECT_NE(status.output.find("(not listening: the port is in use by another program)"),
              std::string::npos)
        << status.output << status.errors;
    // Many polls later it has still been said once.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Count(Errors(), kPortBusy), 1u) << Errors();
    EXPECT_EQ(Count(Errors(), kListening), 0u);

    // The console is not restarted: the listening message can only come from its own later
    // attempts, and the busy message must not be repeated.
    platform::CloseSocket(squatter);
    ASSERT_TRUE(WaitForMessage(kListening)) << Errors();
    EXPECT_TRUE(CProgramCopy::PortAnswers());
    EXPECT_EQ(Count(Errors(), kPortBusy), 1u);
    ASSERT_TRUE(m_console.Terminate());
    EXPECT_EQ(m_console.Wait(kEndTimeout), shell::kExitNormal);
}

// What a monitoring system alerts on outlives a restart of the console: a failed drill and a
// mirror that still cannot be written.
TEST_F(ServerRunTest, CheckAndMetricsStillReportAFailedDrillAndAFailingMirrorAfterARestart) {
    MakeCopy();
    const std::string root = m_copy->Folder() + "店铺备份";
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // the console starts. The mirror path names a folder that the test does not create, which
    // makes each copy to it fail.
    std::ofstream(m_copy->Folder() + "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" << root
        << "\nBackUpMirror=" << m_copy->Folder() << "no-such-mirror\n";
    ASSERT_TRUE(m_copy->Start(m_console, m_errors));
    ASSERT_TRUE(WaitForMessage(kListening)) << Errors();
    // The backup itself must succeed although its mirror copy cannot: the two failures are
    // reported separately.
    auto run = Ctl({"backup", "real", "一号", "x"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    // The mirror copy follows the reply.
    const auto end = std::chrono::steady_clock::now() + kEndTimeout;
    while (Ctl({"--tsv", "status"}).output.find("\nmirror\treal\t\tfailing\t") ==
           std::string::npos) {
        // Stops the loop when the console has ended or the time is up, since the mirror state
        // would then never change.
        ASSERT_TRUE(m_console.Running() && std::chrono::steady_clock::now() < end) << Errors();
        std::this_thread::sleep_for(50ms);
    }
    // A backup that is not whole fails its drill.
    std::ofstream(root + "/我的店铺/cut.bak") << "not a database";
    std::ofstream(root + "/我的店铺/cut.desc") << "x";
    // The drill must fail with code 1, and this result is what has to survive the restart.
    EXPECT_EQ(Ctl({"drill", "real", "cut"}).exitCode, 1);

    // The first pass checks the console that saw the failures, then restarts it. The second pass
    // checks the new process, which has made no backup or drill of its own, and leaves after
    // stopping it so that no third one is started.
    for (const char* start : {"first", "restarted"}) {
        SCOPED_TRACE(start);
        run = Ctl({"check"});
        EXPECT_NE(run.output.find("real: last restore drill failed, real: mirror copy failing"),
                  std::string::npos)
            << run.output;
        run = Ctl({"metrics"});
        EXPECT_NE(run.output.find("\nledgerhub_drill_sound{store=\"real\"} 0\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("\nledgerhub_mirror_failing{store=\"real\"} 1\n"),
                  std::string::npos)
            << run.output;
        ASSERT_TRUE(m_console.Terminate());
        ASSERT_EQ(m_console.Wait(kEndTimeout), shell::kExitNormal) << Errors();
        if (std::string_view(start) == "restarted") break;
        ASSERT_TRUE(m_copy->Start(m_console, m_errors));
        ASSERT_TRUE(WaitForMessage(kListening)) << Errors();
    }
}

TEST_F(ServerRunTest, RecoverBringsANewInstallationBackFromTheMirrorOfADeadOne) {
    // A folder apart from the program copy, so it is still there when the copy and its backup root
    // are deleted.
    const CTempFolder mirror;
    const std::string storeOnMirror = mirror.Path() + "我的店铺/";
    // Each call rewrites the whole file. The folder is read from m_copy at the time of the call,
    // so after the reset the second installation gets its own backup root.
    const auto writeRegistry = [this](const std::string& extra) {
        std::ofstream(m_copy->Folder() + "registry.ini")
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" << m_copy->Folder()
            << "店铺备份\n"
            << extra;
    };
    const auto query = [this](const std::string& sql) {
        return m_copy->Ctl({"query", "VRN_Data", sql}).output;
    };
    // The server that dies: two backups of different data, the older one's name last in name
    // order, so that a copy in name order makes the older the last copied.
    MakeCopy();
    writeRegistry("BackUpMirror=" + mirror.Path() + "\nScheduledBackupsKept=5\n");
    ASSERT_EQ(m_copy->Ctl({"exec", "VRN_Data", "create table shelf(v text)"}).exitCode, 0);
    ASSERT_EQ(m_copy->Ctl({"exec", "VRN_Data", "insert into shelf values('older')"}).exitCode, 0);
    ASSERT_TRUE(m_copy->Start(m_console, m_errors));
    ASSERT_TRUE(WaitForMessage(kListening)) << Errors();
    // The schedule is set before the backups and is not set again on the new installation, where
    // it has to come back as on, 2, 3, 15.
    ASSERT_EQ(Ctl({"schedule", "set", "on", "2", "03:15"}).exitCode, 0);
    auto run = Ctl({"backup", "real", "zz-older"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    // Changes the data between the two backups, so the value found after the recovery tells which
    // of them was restored.
    ASSERT_EQ(m_copy->Ctl({"exec", "VRN_Data", "update shelf set v='newer'"}).exitCode, 0);
    run = Ctl({"backup", "real", "aa-newer"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    // The mirror copy follows the reply.
    const auto end = std::chrono::steady_clock::now() + kEndTimeout;
    // The .desc file is awaited rather than the .bak, because a .bak without its .desc counts as
    // an unfinished copy.
    while (!platform::IsPlainFile(storeOnMirror + "aa-newer.desc")) {
        ASSERT_TRUE(m_console.Running() && std::chrono::steady_clock::now() < end) << Errors();
        std::this_thread::sleep_for(50ms);
    }
    // The console is ended before its folder is deleted, so nothing is still writing there when
    // the installation disappears.
    ASSERT_TRUE(m_console.Terminate());
    ASSERT_EQ(m_console.Wait(kEndTimeout), shell::kExitNormal) << Errors();
    // The disk dies: program folder, data, settings and backup root are gone.
    m_copy.reset();
    // What a mirror may hold besides: a .bak whose .desc never came, and a newer backup that is
    // damaged.
    std::ofstream(storeOnMirror + "half.bak") << "no description";
    std::ofstream(storeOnMirror + "zz-damaged.bak") << "not a database";
    std::ofstream(storeOnMirror + "zz-damaged.desc") << "x";

    MakeCopy();
    // No mirror and no count of kept backups are set here, so finding both in the settings later
    // shows that recover wrote them.
    writeRegistry("");
    ASSERT_TRUE(m_copy->Start(m_console, m_errors));
    ASSERT_TRUE(WaitForMessage(kListening)) << Errors();
    // The path goes into the store's folder and back out, so it names the mirror in a roundabout
    // way. The settings must end up with the plain form, checked below.
    run = Ctl({"recover", "--from", mirror.Path() + "我的店铺/.."});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    // The three are zz-older, aa-newer and zz-damaged. The damaged one has a description and is
    // copied like the others; only its drill rules it out. The file half has no description and is
    // not counted.
    EXPECT_NE(run.output.find("real: copied 3 backup(s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("real: no description on the mirror, not copied: half"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("real: zz-damaged does not drill sound"), std::string::npos)
        << run.output;
    // zz-older was copied last: only its own date tells it from the newer backup.
    EXPECT_NE(run.output.find("restored from aa-newer"), std::string::npos) << run.output;
    EXPECT_EQ(query("select v from shelf"), "newer\n");
    EXPECT_EQ(Ctl({"--tsv", "schedule"}).output, "on\t2\t3\t15\n");
    std::string registry;
    // The delimiter is a zero byte, which the text file does not contain, so one call reads the
    // whole file.
    std::getline(std::ifstream(m_copy->Folder() + "registry.ini"), registry, '\0');
    EXPECT_NE(registry.find("\nScheduledBackupsKept=5\n"), std::string::npos) << registry;
    // The stored path has neither the detour through the store's folder nor the final slash, which
    // is why the last character of the mirror's path is cut off for the comparison.
    EXPECT_NE(
        registry.find("\nBackUpMirror=" + mirror.Path().substr(0, mirror.Path().size() - 1) + "\n"),
        std::string::npos)
        << registry;

    // Run again, it neither copies over nor replaces the database, which may hold new work.
    ASSERT_EQ(m_copy->Ctl({"exec", "VRN_Data", "update shelf set v='since'"}).exitCode, 0);
    run = Ctl({"recover", "--from", mirror.Path()});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    // All three backups are already in the backup root, so there is nothing left to copy.
    EXPECT_NE(run.output.find("real: copied 0 backup(s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("was in the backup root before: not restored"), std::string::npos)
        << run.output;
    // The value written after the first recovery is still there, so the second run did not restore
    // over it.
    EXPECT_EQ(query("select v from shelf"), "since\n");
    // A mirror folder that does not exist is an error, unlike a run that finds nothing new to
    // copy.
    EXPECT_EQ(Ctl({"recover", "--from", mirror.Path() + "missing"}).exitCode, 1);
    ASSERT_TRUE(m_console.Terminate());
    EXPECT_EQ(m_console.Wait(kEndTimeout), shell::kExitNormal) << Errors();
}

TEST_F(ServerRunTest, RefusedStartsEndWithTheirOwnCodes) {
    MakeCopy();
    const std::string alreadyRunning = platform::WideToUtf8(shell::kAlreadyRunningText);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int code;
        std::string output;
        std::string errors;
    } commandLines[] = {
        {"help", {"--help"}, shell::kExitNormal, "usage: ledgerhub [--help | --version]", ""},
        {"version", {"--version"}, shell::kExitNormal, "ledgerhub 4.0.1\n", ""},
        {"unknown option", {"--port", "1"}, shell::kExitUsage, "", "unknown argument --port"},
    };
    for (const Case& each : commandLines) {
        SCOPED_TRACE(each.name);
        std::vector<std::string> arguments = each.arguments;
        arguments.insert(arguments.begin(), m_copy->Program());
        const auto run = platform::RunProgram(arguments, kEndTimeout);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exitCode, each.code);
        // The expected output has to stand at the start, while the expected error text may stand
        // anywhere. An empty string matches any text, so an empty entry leaves that stream
        // unchecked.
        EXPECT_EQ(run->output.rfind(each.output, 0), 0u) << run->output;
        EXPECT_NE(run->errors.find(each.errors), std::string::npos) << run->errors;
        // These command lines must end without leaving a server behind on the port.
        EXPECT_FALSE(CProgramCopy::PortAnswers());
    }

    ASSERT_TRUE(m_copy->Start(m_console, m_errors));
    ASSERT_TRUE(WaitForMessage(kListening)) << Errors();
    // The second start is refused under the program's own name and under another one, so renaming
    // the program does not get round the instance check.
    for (const char* name : {"ledgerhub", "ledgerhub-copy"}) {
        SCOPED_TRACE(name);
        const auto second = m_copy->Run(name);
        EXPECT_EQ(second.exitCode, shell::kExitAlreadyRunning) << second.errors;
    }
    // The first console has to be gone before the next starts, or they would be refused as already
    // running and never reach the check they are meant for.
    ASSERT_TRUE(m_console.Terminate());
    EXPECT_EQ(m_console.Wait(kEndTimeout), shell::kExitNormal);

    // A settings file that names an SQL service unit no service manager here knows.
    std::ofstream(m_copy->Folder() + "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nSqlServiceUnit=no-such-sql.service\n";
    auto run = m_copy->Run();
    EXPECT_EQ(run.exitCode, shell::kExitNoSqlService) << run.errors;
    EXPECT_NE(run.errors.find(platform::WideToUtf8(shell::kNoSqlServiceText)), std::string::npos);

    // Empties the settings, so the unknown service unit no longer ends the start and the missing
    // database becomes the reason for the refusal.
    std::ofstream(m_copy->Folder() + "registry.ini", std::ios::trunc) << "";
    ASSERT_EQ(m_copy->Ctl({"drop-db", "VRN_Data"}).exitCode, 0);
    run = m_copy->Run();
    EXPECT_EQ(run.exitCode, shell::kExitNoStoreDatabase) << run.errors;
    EXPECT_NE(run.errors.find(platform::WideToUtf8(shell::kNoStoreDatabaseText)),
              std::string::npos);
}

}  // namespace
}  // namespace ledgerhub::test
