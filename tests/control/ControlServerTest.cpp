/*
 * Runs a console and its control server in one process and drives them through the command-line
 * tool, raw local sockets or direct calls to Answer. The fixture owns both servers, a fake clock
 * and a scripted console that records the drills it is asked for. Tests that need live answers
 * start a polling thread, while the others poll by hand on the test thread. The clock and the
 * console's status are plain shared data, so a test stops the thread before it moves the time or
 * changes the status.
 */
#include "ledgerhub/control/ControlServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>

#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/LocalSocket.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/ledgerhubctl/ScriptedServer.h"
#include "tests/support/OnlineConsole.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

// The question is never asked on this path; a box that showed up would refuse.
class CRefusingBox final : public net::IMessageBox {
public:
    // Returns 0 without showing anything and counts the call, so a test can check afterwards that
    // no box was asked for.
    int ShowMessageBox(std::u16string_view, std::u16string_view, unsigned, unsigned) override {
        ++shown;
        return 0;
    }
    int shown = 0;
};

// Drills are started here and answered by the polling thread, with `report`, once a drill's
// time has run past the peer timeout.
class CFixedStatus final : public control::IControlConsole {
public:
    control::ConsoleStatus ControlStatus() override { return status; }
    // Notes the request as store|name before looking at startDrills, so a refused request is
    // listed too. A request without a name leaves nothing after the bar, as in "我的店铺|". An
    // accepted ticket replaces the one held before, so a test with two drills running must save
    // the first.
    bool StartDrill(std::u16string_view store, std::u16string_view name,
                    std::uint64_t ticket) override {
        asked.push_back(platform::WideToUtf8(store) + "|" + platform::WideToUtf8(name));
        if (startDrills) drill = ticket;
        return startDrills;
    }
    // The polling thread reads this through ControlStatus, so tests assign it before polling
    // starts or after it has stopped.
    control::ConsoleStatus status;
    bool startDrills = true;
    control::DrillReport report;
    // Ticket of the latest accepted drill; zero means that none waits for an answer, which is what
    // PollOnce tests.
    std::uint64_t drill = 0;  // polling thread only
    // Grows on whichever thread polls, so it is read after StopPolling or while polling by hand.
    std::vector<std::string> asked;
};

// Gives each test its own temporary folder, socket path and pair of listening servers. LogIn and
// Ctl wait for replies but do not poll, so StartPolling must come first unless the tool is
// expected to fail without an answer.
class ControlServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which LogIn asks for later, so parallel runs do
    // not collide.
    void SetUp() override {
        ASSERT_TRUE(m_console.Listen(0));
        ASSERT_TRUE(m_control.Open(m_path));
    }
    // Joins the thread even when an assertion ended the test early. Destroying a joinable
    // std::thread ends the process, and the loop would otherwise go on using members that are
    // being destroyed.
    void TearDown() override { StopPolling(); }

    // The console's thread: both servers polled as its poll timer does.
    void StartPolling() {
        // StopPolling leaves the flag set, so it is cleared here to let a test stop and start
        // polling several times.
        m_stop = false;
        m_thread = std::thread([this] {
            while (!m_stop) {
                PollOnce();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // May be called twice or without a start, since joinable() is then false. Once join returns,
    // the test thread can change the clock and the status without a race.
    void StopPolling() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // One round of the poll timer, plus the end of a drill if the round started one. With no drill
    // pending the clock stays where it is, which the timeout and ban tests depend on.
    void PollOnce() {
        m_console.Poll();
        m_control.Poll();
        if (m_status.drill == 0) return;
        // A drill takes longer than any other answer may.
        m_clock.nowMs += control::CControlServer::kPeerTimeoutMs + 1;
        // Polls once more after the jump and before the answer, so that a server applying the peer
        // timeout to a waiting drill would drop the peer here and fail the test. Clearing the
        // ticket with exchange keeps the next round from answering the same drill again.
        m_control.Poll();
        m_control.AnswerDrill(std::exchange(m_status.drill, 0), m_status.report);
    }

    // Puts the socket option in front, so {"kick", "2"} runs as --control PATH kick 2. It returns
    // when the tool has ended.
    CtlRun Ctl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--control", m_path});
        return RunCtl(arguments);
    }

    // The assertions return from this helper only; the calling test goes on after a failed login.
    // The client must outlive the call, because its connection is what keeps the row in the list.
    void LogIn(CProtocolClient& client, std::u16string_view operatorName,
               std::u16string_view clientName, std::int32_t instance) {
        ASSERT_TRUE(client.Connect(m_console.ListeningPort()));
        ASSERT_TRUE(client.Send(LoginRequest(operatorName, u"正式", clientName, instance)));
        const auto reply = client.Read();
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->U16(2), 1);
    }

    // Declaration order matters from here on: the console and the control server hold on to
    // objects declared above them, so those are built first and destroyed last.
    CFakeClock m_clock;
    CQuietPanel m_panel;
    CRefusingBox m_box;
    CFixedStatus m_status;
    COnlineConsole m_console{m_clock, m_panel, m_box};
    CTempFolder m_folder;
    std::string m_path = m_folder.File("control.sock");
    // Works on the console's own client list, so a login over the network shows up in the tool and
    // a kick from the tool closes the network connection.
    control::CControlServer m_control{m_status, m_console.clients, m_clock};
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
};

// Follows three logins through listing, kicking and banning. The fake clock stands still
// throughout, which makes the times and the remaining ban exact.
TEST_F(ControlServerTest, ClientsAreListedKickedAndBanned) {
    StartPolling();
    CProtocolClient first, second, third;
    // The three instances cover the naming rule: 0 leaves the client name bare, while 3 and -1 are
    // appended as _3 and _-1. The tab in the third operator name checks that a name cannot break
    // the columns.
    LogIn(first, u"店长", u"收银台1", 0);
    LogIn(second, u"收银员", u"收银台2", 3);
    LogIn(third, u"tab\tname", u"后台", -1);

    CtlRun run = Ctl({"clients"});
    EXPECT_EQ(run.code, 0) << run.errors;
    // Columns are padded by display width, with a Chinese character counting as two. 店长 takes 4
    // cells and gets 6 spaces, matching the 8 letters of OPERATOR and its 2 spaces. The tab is
    // shown as a blank.
    EXPECT_EQ(run.out,
              "ROW  OPERATOR  CLIENT     USAGE  LOGGED IN          UPDATED\n"
              "1    店长      收银台1    正式   2024-03-05 09：07  2024-03-05 09：07\n"
              "2    收银员    收银台2_3  正式   2024-03-05 09：07  2024-03-05 09：07\n"
              "3    tab name  后台_-1    正式   2024-03-05 09：07  2024-03-05 09：07\n");
    // Here the tab inside the name is written as a backslash and a t, so that splitting a record
    // at its tabs still gives the right fields.
    EXPECT_EQ(Ctl({"--tsv", "clients"}).out,
              "1\t店长\t收银台1\t正式\t2024-03-05 09：07\t2024-03-05 09：07\n"
              "2\t收银员\t收银台2_3\t正式\t2024-03-05 09：07\t2024-03-05 09：07\n"
              "3\ttab\\tname\t后台_-1\t正式\t2024-03-05 09：07\t2024-03-05 09：07\n");

    run = Ctl({"kick", "2"});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.out,
              "kicked row 2: 收银员 on 收银台2_3 (正式); this client may not log in again for 10 "
              "minutes\n");
    EXPECT_EQ(m_box.shown, 0);
    // Its connection is closed, and the same identity is turned away.
    EXPECT_FALSE(second.Read(kClientTimeoutMs).has_value());
    // Read also returns nothing when it merely times out, so the closed connection is checked
    // separately.
    EXPECT_TRUE(second.PeerClosed());
    CProtocolClient again;
    ASSERT_TRUE(again.Connect(m_console.ListeningPort()));
    // Operator, usage, client name and instance all repeat the kicked login, since the ban is
    // listed under that identity.
    ASSERT_TRUE(again.Send(LoginRequest(u"收银员", u"正式", u"收银台2", 3)));
    const auto refused = again.Read();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->Command(), net::CMD_LOGOUT_REPLY);

    run = Ctl({"bans"});
    EXPECT_EQ(run.out,
              "OPERATOR  CLIENT     USAGE  ENDS IN\n"
              "收银员    收银台2_3  正式   10m 0s\n");
    // The option is accepted after the command as well as before it. Ten minutes appear as plain
    // seconds, 600.
    EXPECT_EQ(Ctl({"bans", "--tsv"}).out, "收银员\t收银台2_3\t正式\t600\n");
    EXPECT_EQ(Ctl({"--tsv", "clients"}).out.find("收银员"), std::string::npos);

    // The kick left two rows, so the third client has moved up to row 2 and row 3 no longer
    // exists.
    run = Ctl({"kick", "3"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.errors, "ledgerhubctl: no client in row 3\n");
}

// Walks the clock to both sides of a ban's end, stopping the thread around each jump.
TEST_F(ControlServerTest, BansShowOnlyThoseInForce) {
    StartPolling();
    CProtocolClient client;
    LogIn(client, u"店长", u"收银台1", 0);
    ASSERT_EQ(Ctl({"kick", "1"}).code, 0);
    StopPolling();
    // Leaves 1500 ms of the ban. The list shows 2 seconds, so a remainder is rounded up and a ban
    // in force is not shown as 0.
    m_clock.nowMs += net::COnlineClients::kBanMs - 1500;
    StartPolling();
    EXPECT_EQ(Ctl({"--tsv", "bans"}).out, "店长\t收银台1\t正式\t2\n");
    StopPolling();
    // Now exactly kBanMs has passed since the kick, and the ban must already be gone at that
    // instant, not one millisecond later.
    m_clock.nowMs += 1500;
    StartPolling();
    EXPECT_EQ(Ctl({"bans"}).out, "no bans in force\n");
    EXPECT_EQ(Ctl({"clients"}).out, "no clients online\n");
}

TEST_F(ControlServerTest, StatusShowsWhatTheConsoleReports) {
    m_status.status = {.address = u"192.168.1.20",
                       .port = 15879,
                       .listening = true,
                       .jobsRunning = 1,
                       .backupRoot = u"/srv/店铺备份",
                       .enabled = 1,
                       .intervalDays = 1,
                       .hour = 2,
                       .minute = 5,
                       .connections = 3,
                       .backups = {}};
    m_status.status.backups.compression = backup::BackupCompression::Off;
    StartPolling();
    CtlRun run = Ctl({"status"});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.out,
              "address      192.168.1.20\n"
              "port         15879 (listening)\n"
              "clients      0 online\n"
              "jobs         1 running\n"
              "backup root  /srv/店铺备份\n"
              "schedule     on, every 1 day(s), after 02:05\n"
              "\n"
              "mirror        (not set)\n"
              "compression   off\n"
              "free at root  unknown\n");
    // The first records are those scripts have read all along; the backups' records follow.
    EXPECT_EQ(Ctl({"status", "--tsv"}).out,
              "address\t192.168.1.20\nport\t15879\nlistening\tyes\nclients\t0\njobs\t1\n"
              "backup_root\t/srv/店铺备份\nschedule\ton\t1\t2\t5\n"
              "mirror_root\t\nfree\troot\t\nfree\tmirror\t\nnot_answering\troot\t\n"
              "compression\toff\n");
    StopPolling();

    // A default status still carries port 15879 but is not listening and has neither a backup root
    // nor a schedule, so this covers the wording for unset values.
    m_status.status = {};
    StartPolling();
    run = Ctl({"status"});
    EXPECT_NE(run.out.find("15879 (not listening: the port is in use by another program)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("backup root  (not set)\nschedule     not set (off)\n"),
              std::string::npos)
        << run.out;
}

// Calls Answer directly, without a socket or a thread, so the cases test parsing and refusal
// alone.
TEST_F(ControlServerTest, CommandLinesAreAnsweredOrRefused) {
    struct Case {
        const char* line;
        std::string answer;
    } cases[] = {
        {"status\r", "OK\n"},
        {"  clients  ", "OK\n"},
        {"bans", "OK\n"},
        {"health", "OK\nnow\t0\nclients\t0\nconnections\t0\nbans\t0\njobs\t0\n"},
        {"health now", "ERR health takes no arguments\n"},
        {"", "ERR empty command\n"},
        {"reboot", "ERR unknown command: reboot\n"},
        {"clients all", "ERR clients takes no arguments\n"},
        {"kick", "ERR usage: kick ROW\n"},
        {"kick 1 2", "ERR usage: kick ROW\n"},
        {"kick -1", "ERR ROW must be a row number of the clients list (1 = first)\n"},
        {"kick 1x", "ERR ROW must be a row number of the clients list (1 = first)\n"},
        {"kick 0", "ERR ROW must be a row number of the clients list (1 = first)\n"},
        {"kick 99999999999999999999999",
         "ERR ROW must be a row number of the clients list (1 = "
         "first)\n"},
        {"kick 1", "ERR no client in row 1\n"},
    };
    // Compares only as much of the answer as the case spells out: "OK\n" accepts whatever rows
    // follow, while an answer shorter than expected still fails. The long row number exceeds 64
    // bits and must be refused, not wrapped to some valid row.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.line);
        EXPECT_EQ(m_control.Answer(each.line).substr(0, each.answer.size()), each.answer);
    }
}

// Polls by hand, so the test decides when the peer timeout passes.
TEST_F(ControlServerTest, SilentLongAndForeignPeersAreDropped) {
    // A line that never ends is refused once it passes the limit.
    const platform::SocketHandle talker = platform::ConnectLocalSocket(m_path);
    ASSERT_NE(talker, platform::kNoSocket);
    // One byte over the limit and no newline, so the refusal has to come from the length and not
    // from parsing a finished line.
    const std::string flood(control::kMaxCommandBytes + 1, 'x');
    ASSERT_EQ(platform::SendNow(talker, flood.data(), flood.size()),
              static_cast<std::ptrdiff_t>(flood.size()));
    // A peer that says nothing is dropped once its time is up.
    const platform::SocketHandle silent = platform::ConnectLocalSocket(m_path);
    ASSERT_NE(silent, platform::kNoSocket);
    // Enough rounds to accept both peers and read the flood. No drill is pending, so the clock
    // does not move and the silent peer stays within its time.
    for (int i = 0; i < 20; ++i) PollOnce();
    std::string answer(64, '\0');
    const auto got = platform::ReceiveNow(talker, answer.data(), answer.size());
    ASSERT_GT(got, 0);
    // Would-block means the silent peer is still connected with nothing to read; after the timeout
    // the same call returns 0, the sign of a closed connection.
    EXPECT_EQ(answer.substr(0, static_cast<std::size_t>(got)), "ERR command line too long\n");
    EXPECT_EQ(platform::ReceiveNow(silent, answer.data(), answer.size()),
              platform::kSocketWouldBlock);
    m_clock.nowMs += control::CControlServer::kPeerTimeoutMs + 1;
    PollOnce();
    EXPECT_EQ(platform::ReceiveNow(silent, answer.data(), answer.size()), 0);
    platform::CloseSocket(talker);
    platform::CloseSocket(silent);
}

TEST_F(ControlServerTest, OnlyTheOwnUserAndRootAreServed) {
    if (platform::OwnUserId() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    // Let another user reach the socket file, so that the peer check alone decides.
    namespace fs = std::filesystem;
    fs::permissions(m_folder.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(m_path, fs::perms::all);
    StartPolling();
    // Runs the real tool under user and group 65534, without extra groups, against a socket whose
    // file permissions now let it connect.
    const auto run = platform::RunProgram(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
         platform::ProgramFolder() + "../../bin/ledgerhubctl", "--control", m_path, "clients"},
        std::chrono::seconds(60));
    ASSERT_TRUE(run.has_value()) << "setpriv did not run";
    EXPECT_EQ(run->exitCode, 1);
    EXPECT_NE(run->errors.find("permission denied"), std::string::npos) << run->errors;
    // The same command from the test's own user still works, so the refusal came from who asked.
    EXPECT_EQ(Ctl({"clients"}).code, 0);
}

TEST_F(ControlServerTest, TheSocketIsOwnerOnlyAndGoesWithTheServer) {
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(m_path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    {
        // A second server finds the first one answering and leaves its socket alone.
        control::CControlServer second(m_status, m_console.clients, m_clock);
        EXPECT_FALSE(second.Open(m_path));
    }
    EXPECT_TRUE(fs::exists(m_path));
    // Held by pointer so that the test can destroy it at a chosen moment and then look for its
    // socket file.
    auto gone = std::make_unique<control::CControlServer>(m_status, m_console.clients, m_clock);
    const std::string path = m_folder.File("other.sock");
    ASSERT_TRUE(gone->Open(path));
    gone.reset();
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace ledgerhub::test

namespace ledgerhub::test {
namespace {

// Each run goes through PollOnce, which lets the peer timeout expire before it answers. The cases
// cover a sound backup, an unsound one in both output forms, and a backup that was not found,
// whose text goes to the error output.
TEST_F(ControlServerTest, DrillIsAnsweredWhenItEndsHoweverLongItTakes) {
    const struct {
        std::vector<std::string> arguments;
        control::DrillReport report;
        int code;
        std::string out;
        std::string errors;
    } cases[] = {
        {{"drill", "real"}, {true, true, u"定时备份-240305023107", u"ok", 2.5}, 0, "ok\n", ""},
        {{"drill", "demo", "my backup"},
         {true, false, u"my backup", u"the integrity check found:\nrow 1 missing\nwrong # of", 1.0},
         1,
         "backup my backup failed the drill:\n  the integrity check found:\n  row 1 missing\n"
         "  wrong # of\n",
         ""},
        {{"--tsv", "drill", "我的店铺", "x"},
         {true, false, u"x", u"the backup did not restore", 0.5},
         1,
         "sound\tno\nbackup\tx\nseconds\t0.5\ntext\tthe backup did not restore\n",
         ""},
        {{"drill", "real", "gone"},
         {false, false, u"gone", u"no such backup", 0},
         1,
         "",
         "ledgerhubctl: no such backup\n"},
    };
    StartPolling();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // Set between runs, when no drill is pending; PollOnce reads the report only while it
        // holds a ticket.
        m_status.report = c.report;
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.errors, c.errors);
    }
    m_status.startDrills = false;
    const CtlRun refused = Ctl({"drill", "real"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.errors, "ledgerhubctl: the console cannot start a drill now\n");
    StopPolling();
    // The tool turns real into 我的店铺 and demo into 体验店铺 and passes another store name through. The
    // fifth entry is the refused drill, recorded before it was turned down.
    EXPECT_EQ(m_status.asked,
              (std::vector<std::string>{"我的店铺|", "体验店铺|my backup", "我的店铺|x",
                                        "我的店铺|gone", "我的店铺|"}));
}

TEST_F(ControlServerTest, DrillRequestsAreCheckedOnBothSides) {
    // Nothing polls here, so exit code 2 shows that the tool rejects these arguments without an
    // answer from the server. An empty backup name is refused too, not taken as left out.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"drill"}, {"drill", "shop"}, {"drill", "real", "a", "b"}, {"drill", "real", ""}}) {
        EXPECT_EQ(Ctl(arguments).code, 2) << arguments.size();
    }
    // Calls RunCtl directly because Ctl would add the path of the live socket. Exit code 3 stands
    // for no server at the path.
    EXPECT_EQ(RunCtl({"--control", m_folder.File("none.sock"), "drill", "real"}).code, 3);

    // A line without fields is refused; a peer that leaves while its drill runs gets nothing,
    // and the drill's late answer goes nowhere.
    const platform::SocketHandle bare = platform::ConnectLocalSocket(m_path);
    const platform::SocketHandle leaving = platform::ConnectLocalSocket(m_path);
    ASSERT_NE(bare, platform::kNoSocket);
    ASSERT_NE(leaving, platform::kNoSocket);
    const std::string bareLine = "drill  \n";
    const std::string drillLine = control::DrillRequest("我的店铺", "x") + "\n";
    ASSERT_GT(platform::SendNow(bare, bareLine.data(), bareLine.size()), 0);
    ASSERT_GT(platform::SendNow(leaving, drillLine.data(), drillLine.size()), 0);
    // Polls the control server alone from here on, since PollOnce would answer the drill at once
    // and it has to stay pending.
    for (int i = 0; i < 20 && m_status.asked.empty(); ++i) m_control.Poll();
    ASSERT_EQ(m_status.asked, (std::vector<std::string>{"我的店铺|x"}));
    // Saved now because the second drill overwrites the ticket.
    const std::uint64_t leftBehind = m_status.drill;
    platform::CloseSocket(leaving);
    for (int i = 0; i < 5; ++i) m_control.Poll();
    // Its drill still runs and counts: one more may start, a third is turned away.
    const platform::SocketHandle second = platform::ConnectLocalSocket(m_path);
    const platform::SocketHandle third = platform::ConnectLocalSocket(m_path);
    ASSERT_GT(platform::SendNow(second, drillLine.data(), drillLine.size()), 0);
    for (int i = 0; i < 20 && m_status.asked.size() < 2; ++i) m_control.Poll();
    ASSERT_EQ(m_status.asked.size(), 2u);
    ASSERT_GT(platform::SendNow(third, drillLine.data(), drillLine.size()), 0);
    std::string refused(128, '\0');
    std::ptrdiff_t refusedBytes = 0;
    for (int i = 0; i < 200 && refusedBytes <= 0; ++i) {
        m_control.Poll();
        refusedBytes = platform::ReceiveNow(third, refused.data(), refused.size());
    }
    ASSERT_GT(refusedBytes, 0);
    EXPECT_EQ(refused.substr(0, static_cast<std::size_t>(refusedBytes)),
              "ERR other drills are running; try again when they have ended\n");
    // Still two, so the third request was refused before it reached StartDrill.
    EXPECT_EQ(m_status.asked.size(), 2u);
    // The peer of this ticket has closed its connection; the server has to accept the answer all
    // the same and let go of the drill.
    m_control.AnswerDrill(leftBehind, m_status.report);
    m_control.AnswerDrill(std::exchange(m_status.drill, 0), m_status.report);
    platform::CloseSocket(second);
    platform::CloseSocket(third);
    std::string answer(128, '\0');
    const auto got = platform::ReceiveNow(bare, answer.data(), answer.size());
    ASSERT_GT(got, 0);
    EXPECT_EQ(answer.substr(0, static_cast<std::size_t>(got)),
              "ERR usage: drill<TAB>STORE[<TAB>NAME]\n");
    platform::CloseSocket(bare);
}

}  // namespace
}  // namespace ledgerhub::test
