/*
 * Runs the console window inside the test process against an embedded database engine and checks
 * what it shows, logs, stores and sends. The fixture hands the console a faked service manager, a
 * message box that records, a wait that does not sleep and an end of process that keeps the code,
 * so the start-up steps land in one list in order. A test writes its files into the temporary
 * program folder, calls OnInitDialog and then talks to the port the console reports. The console
 * works on the test's own thread, so replies arrive while the test pumps Qt events.
 */
#include "ledgerhub/shell/ConsoleDlg.h"

#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/db/PasswordStore.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/LocalSocket.h"
#include "ledgerhub/platform/ProgramLog.h"
#include "ledgerhub/shell/ExitCodes.h"
#include "tests/support/EmbeddedProviderData.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/ProtocolClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ledgerhub::shell {
namespace {

using namespace std::chrono_literals;

// Reports Running from the first query on, so the start-up under test has no service to start.
class CRunningService final : public platform::IService {
public:
    std::optional<platform::ServiceState> QueryState() override {
        return platform::ServiceState::Running;
    }
    bool Start() override { return true; }
    bool Continue() override { return true; }
};

// The service manager can only be faked: the embedded engine always runs.
class CFakeServiceManager final : public platform::IServiceManager {
public:
    explicit CFakeServiceManager(bool installed) : m_installed(installed) {}
    platform::ServiceOpenResult OpenService(std::u16string_view) override {
        // The error comes with a null service, so the error has to be looked at before the pointer
        // is used.
        if (!m_installed) return {nullptr, platform::ServiceOpenError::NoSuchService};
        return {std::make_unique<CRunningService>(), platform::ServiceOpenError::None};
    }

private:
    bool m_installed;
};

// Start-up steps in the order they happened.
class CRecordingMessageBox final : public net::IMessageBox {
public:
    // Keeps a reference to the caller's list, so that messages and waits form one sequence whose
    // order a test can compare.
    explicit CRecordingMessageBox(std::vector<std::u16string>& events) : m_events(events) {}
    int ShowMessageBox(std::u16string_view title, std::u16string_view text, unsigned style,
                       unsigned buttons) override {
        // Title, style and buttons are checked on the spot, because the recorded event keeps the
        // text alone.
        EXPECT_EQ(title, kNoticeTitle);
        EXPECT_EQ(style, 0x40u);
        EXPECT_EQ(buttons, 0u);
        m_events.push_back(u"message " + std::u16string(text));
        return 1;
    }

private:
    std::vector<std::u16string>& m_events;
};

// Holds what the console borrows. The consoles are locals of the test bodies, so they are
// destroyed before these members, which their callbacks reach through the fixture pointer.
class ConsoleDlgTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is built, and SetUp runs before the
    // test body that builds the console.
    void SetUp() override { test::EnsureOffscreenApplication(); }

    // The manager is passed on by reference and has to outlive the console; the tests declare it
    // first, so it is destroyed last.
    std::unique_ptr<CConsoleDlg> MakeConsole(platform::IServiceManager& manager) {
        ConsoleServices services{manager, m_messages, m_programFolder.Path(), m_jobs.Launcher()};
        // With 0 the system picks a free port, so the tests ask ListeningPort() where to connect.
        services.port = 0;  // tests never take the product's port
        services.messageBox = &m_box;
        // Records the period instead of sleeping. The digits are ASCII, so widening them one by
        // one gives the right text: 500 ms becomes "wait 500".
        services.wait = [this](std::chrono::milliseconds period) {
            const std::string count = std::to_string(period.count());
            m_events.push_back(u"wait " + std::u16string(count.begin(), count.end()));
        };
        // Returns to the caller, unlike a real end of process, so the test can still examine the
        // console afterwards.
        services.endProcess = [this](int code) { m_endCode = code; };
        services.settings = platform::CSettingsStore(m_programFolder.File("registry.ini"));
        return std::make_unique<CConsoleDlg>(std::move(services));
    }

    // The order by ID makes the text comparable as a whole: the tests expect "3300" after a start
    // and "3300", "3301" on separate lines after an exit.
    std::string OperationCodes() const {
        return m_data.Ctl({"query", "VRN_Data", "select Code from tblOperateInfo order by ID"})
            .output;
    }
    bool LoginExists() const {
        return m_data.Ctl({"logins"}).output.find("VRNLomvarX") != std::string::npos;
    }

    test::CEmbeddedProviderData m_data;
    test::CTempFolder m_programFolder;
    CConsoleMessages m_messages;
    jobs::CJobRunner m_jobs;
    std::vector<std::u16string> m_events;
    // Declared after m_events, whose reference it takes, so it is built later and destroyed
    // earlier.
    CRecordingMessageBox m_box{m_events};
    // Empty until the console asks for the end of the process, which keeps "not ended" apart from
    // exit code 0.
    std::optional<int> m_endCode;
};

// The two cases also fix the order of the start-up: a missing service ends it before the wait and
// before the login is made, a missing store database after both.
TEST_F(ConsoleDlgTest, StartupFailuresShowTheirMessageAndEndBeforeTheTrayIcon) {
    struct Case {
        const char* name;
        bool serviceInstalled;
        bool storeDatabase;
        std::vector<std::u16string> events;
        bool loginProvisioned;
        int exitCode;
    } cases[] = {
        {"no service",
         false,
         true,
         {u"message " + std::u16string(kNoSqlServiceText)},
         false,
         kExitNoSqlService},
        {"no store database",
         true,
         false,
         {u"wait 500", u"message " + std::u16string(kNoStoreDatabaseText)},
         true,
         kExitNoStoreDatabase},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        test::CEmbeddedProviderData data;  // a fresh engine for each case
        if (!each.storeDatabase) {
            ASSERT_EQ(data.Ctl({"drop-db", "VRN_Data"}).exitCode, 0);
        }
        // Both cases share the fixture, so what the previous one recorded has to go first.
        m_events.clear();
        m_endCode.reset();
        CFakeServiceManager manager(each.serviceInstalled);
        auto console = MakeConsole(manager);

        EXPECT_FALSE(console->OnInitDialog());
        // An empty optional is unequal to any number, so this also fails when the end was not
        // requested at all.
        EXPECT_EQ(m_endCode, each.exitCode);
        EXPECT_EQ(m_events, each.events);
        EXPECT_FALSE(console->TrayIconShown());
        EXPECT_EQ(console->ListeningPort(), 0);
        // Asks the engine of this case; LoginExists() would ask the fixture's own.
        EXPECT_EQ(data.Ctl({"logins"}).output.find("VRNLomvarX") != std::string::npos,
                  each.loginProvisioned);
        // The other case has dropped VRN_Data, so there is no table left to query. Here the empty
        // output shows that the failed start recorded no operation.
        if (each.storeDatabase) {
            EXPECT_EQ(data.Ctl({"query", "VRN_Data", "select Code from tblOperateInfo"}).output,
                      "");
        }
    }
}

TEST_F(ConsoleDlgTest, RunsServesClientsAndExits) {
    CFakeServiceManager manager(true);
    auto console = MakeConsole(manager);
    testing::internal::CaptureStderr();
    // The result is kept and asserted further down: a fatal assertion returns from the test at
    // once and would leave stderr captured.
    const bool started = console->OnInitDialog();
    if (started) console->show();
    // Lets Qt handle the show while stderr is still captured, so complaints made during that
    // handling are caught too.
    QCoreApplication::processEvents();
    // Headless, a start says nothing the operator does not need (no complaint about shapes).
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(started);
    EXPECT_FALSE(m_endCode.has_value());
    EXPECT_EQ(m_events, std::vector<std::u16string>{u"wait 500"});
    EXPECT_TRUE(LoginExists());
    std::string password;
    ASSERT_TRUE(db::CPasswordStore(m_programFolder.Path()).ReadPassword(password));
    // The stored password has to open the engine's login, which proves that file and engine hold
    // the same one.
    EXPECT_TRUE(m_data.CheckLogin("VRNLomvarX", password));
    EXPECT_EQ(OperationCodes(), "3300\n");

    EXPECT_EQ(console->windowTitle(), QString::fromStdU16String(std::u16string(kConsoleTitle)));
    EXPECT_TRUE(console->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(console->geometry(), QRect(0, 0, 640, 443));
    EXPECT_TRUE(console->TrayIconShown());
    EXPECT_FALSE(console->ServerName().empty());
    EXPECT_FALSE(console->ServerIp().empty());

    console->show();
    // A plain QDialog closes on Escape, and Return can press its default button; the console has
    // to stay visible after both.
    QTest::keyClick(console.get(), Qt::Key_Escape);
    QTest::keyClick(console.get(), Qt::Key_Return);
    EXPECT_TRUE(console->isVisible());
    // A window-manager close keeps the console running; without a tray it is minimised.
    EXPECT_FALSE(console->close());
    EXPECT_TRUE(console->isMinimized());

    // The poll timer serves a real client.
    ASSERT_NE(console->ListeningPort(), 0);
    test::CProtocolClient client;
    ASSERT_TRUE(client.Connect(console->ListeningPort()));
    ASSERT_TRUE(client.Send(test::LoginRequest(u"店长", u"正式", u"收银台1", 1)));
    // Alternates short turns of the event loop with a read that does not wait. A blocking read
    // would stop the poll timer on this thread, and the reply would not be sent. After 20 seconds
    // the result is empty, which the caller asserts on.
    const auto nextReply = [&client] {
        std::optional<test::CReply> reply;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!reply && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            reply = client.TryRead();
        }
        return reply;
    };
    std::optional<test::CReply> reply = nextReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Command(), net::CMD_LOGIN_REPLY);
    EXPECT_EQ(reply->U16(2), 1);
    ASSERT_EQ(console->OnlineClients().Clients().size(), 1u);

    // A version query goes through its job and back by the console's blocking handover.
    std::ofstream(m_programFolder.File("RQMUpdate.xml"))
        << R"(<update><version ver="9.0"/></update>)";
    ASSERT_TRUE(client.Send(test::GetVersionsRequest(u"体验店铺", u"")));
    reply = nextReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Command(), net::CMD_GET_VERSIONS_REPLY);
    EXPECT_EQ(reply->U16(2), 1);
    // Text() moves this index past the text it has read. After two texts it must equal the reply's
    // length, so nothing may follow them.
    std::size_t unit = 3;
    EXPECT_EQ(reply->Text(unit), u"9.0");
    EXPECT_EQ(reply->Text(unit), u"4.0.1");
    EXPECT_EQ(unit, reply->Length());

    // The exit command ends the application's loop.
    QTimer::singleShot(0, console.get(), [&console] { console->OnExit(); });
    // The exit is queued and not called directly, because a quit issued before exec() has started
    // has no effect.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(console->TrayIconShown());
    EXPECT_TRUE(console->OnlineClients().Clients().empty());
    EXPECT_EQ(OperationCodes(), "3300\n3301\n");
}

// Sets up the state on disk first and starts the console afterwards, because the recovery is part
// of OnInitDialog.
TEST_F(ConsoleDlgTest, RecoversAnInterruptedRestoreAtStartAndServesBackups) {
    // The backup root recorded beside the program, and a restore of the demonstration store cut
    // off right after its database was dropped.
    const std::string root = m_programFolder.File("店铺备份");
    std::ofstream(m_programFolder.File("registry.ini"))
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" << root << "\n";
    // Has to come before the backup below, which is written into the folder of the store 体验店铺.
    ASSERT_TRUE(backup::EnsureStoreFolders(root));
    ASSERT_EQ(
        m_data
            .Ctl({"exec", "master",
                  "BACKUP DATABASE [VRN_Demo] TO DISK = '" + root + "/体验店铺/恢复前备份.safe'"})
            .exitCode,
        0);
    // Now the backup file exists and the database does not, which is the state the start has to
    // recognise.
    ASSERT_EQ(m_data.Ctl({"drop-db", "VRN_Demo"}).exitCode, 0);

    CFakeServiceManager manager(true);
    auto console = MakeConsole(manager);
    ASSERT_TRUE(console->OnInitDialog());
    EXPECT_NE(m_data.Ctl({"databases"}).output.find("VRN_Demo"), std::string::npos);
    // Once the database is back the backup file has to be gone, or the next start would find the
    // same traces again.
    EXPECT_FALSE(platform::PathExists(root + "/体验店铺/恢复前备份.safe"));

    test::CProtocolClient client;
    ASSERT_TRUE(client.Connect(console->ListeningPort()));
    ASSERT_TRUE(client.Send(test::BackupRequest(u"体验店铺", u"Q1", u"月底")));
    std::optional<test::CReply> reply;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!reply && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        reply = client.TryRead();
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Command(), net::CMD_BACKUP_REPLY);
    EXPECT_EQ(reply->U16(2), 1);
    // Five characters and the closing null make six units. The length is given because a string
    // built from the pointer alone would stop before the null.
    EXPECT_EQ(reply->Units(3, 6), std::u16string(u"备份成功!\0", 6));
    EXPECT_TRUE(platform::IsRegularFile(root + "/体验店铺/Q1.bak"));
    EXPECT_TRUE(platform::IsRegularFile(root + "/体验店铺/Q1.desc"));
}

// A console whose thread hangs must stop feeding systemd's watchdog, so that systemd restarts it:
// the feeding runs on the console's thread, here the test's own.
TEST_F(ConsoleDlgTest, FeedsTheWatchdogOnlyWhileItsThreadRuns) {
    test::CTempFolder folder;
    const platform::SocketHandle manager = platform::OpenLocalDatagramSocket(folder.File("notify"));
    ASSERT_NE(manager, platform::kNoSocket);
    // The destructor clears the variables on an early return from a failed assertion as well, so
    // later tests in this process do not inherit them.
    struct Environment {
        explicit Environment(const std::string& socket) {
            setenv("NOTIFY_SOCKET", socket.c_str(), 1);
            // 200000 microseconds are 200 ms, and half of that is the feeding period.
            setenv("WATCHDOG_USEC", "200000", 1);  // fed every 100 ms
            // By systemd's convention a WATCHDOG_PID that names another process switches the
            // watchdog off for this one, so an inherited value must not remain.
            unsetenv("WATCHDOG_PID");
        }
        ~Environment() {
            unsetenv("NOTIFY_SOCKET");
            unsetenv("WATCHDOG_USEC");
        }
    } environment(folder.File("notify"));
    // Empties the socket without waiting: a negative result ends the loop. The buffer is reused,
    // so the received length decides how much of it is copied.
    const auto told = [manager] {
        std::vector<std::string> datagrams;
        std::string datagram(512, '\0');
        for (;;) {
            const auto got = platform::ReceiveNow(manager, datagram.data(), datagram.size());
            if (got < 0) return datagrams;
            datagrams.push_back(datagram.substr(0, static_cast<std::size_t>(got)));
        }
    };
    // Drains the socket on each turn, so datagrams seen by one call cannot satisfy the next.
    const auto fedWhileRunning = [&told] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (const std::string& datagram : told()) {
                if (datagram == "WATCHDOG=1") return true;
            }
        }
        return false;
    };

    CFakeServiceManager services(true);
    auto console = MakeConsole(services);
    ASSERT_TRUE(console->OnInitDialog());
    EXPECT_TRUE(fedWhileRunning());
    // The second call needs a datagram that arrived later, which shows that the feeding repeats.
    EXPECT_TRUE(fedWhileRunning());

    // Held for several feeding periods: nothing at all reaches the manager.
    told();
    // Sleeps without processing events, so a timer on this thread cannot fire. 500 ms span five
    // periods of 100 ms.
    const auto heldUntil = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < heldUntil) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(told(), std::vector<std::string>{});

    EXPECT_TRUE(fedWhileRunning());
    // The console goes before the socket it reports to is closed.
    console.reset();
    platform::CloseSocket(manager);
}

// Restores, deletes and schedule changes come only from the devices AllowedClients admits, the
// setting read at each request; every one of them, refused or not, is logged with who asked.
TEST_F(ConsoleDlgTest, OnlyAdmittedDevicesChangeDataAndEveryRequestIsLogged) {
    const std::string root = m_programFolder.File("店铺备份");
    // Rewrites the whole file, so the backup folder is repeated each time. The stream closes when
    // the lambda returns, and the next request finds the new text on disk.
    const auto setting = [&](const std::string& allowed) {
        std::ofstream(m_programFolder.File("registry.ini"))
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" << root << "\n"
            << allowed;
    };
    setting("");
    ASSERT_TRUE(backup::EnsureStoreFolders(root));
    CFakeServiceManager manager(true);
    auto console = MakeConsole(manager);
    ASSERT_TRUE(console->OnInitDialog());

    test::CProtocolClient client;
    ASSERT_TRUE(client.Connect(console->ListeningPort()));
    // Sends one request and pumps events until its reply or the deadline. EXPECT is used because a
    // fatal assertion cannot stand in a lambda that returns a value.
    const auto ask = [&](const std::vector<std::uint8_t>& request) {
        EXPECT_TRUE(client.Send(request));
        std::optional<test::CReply> reply;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!reply && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            reply = client.TryRead();
        }
        return reply;
    };
    // The client's own texts reach the log made visible, never raw.
    ASSERT_TRUE(ask(test::LoginRequest(u"店长\x1b[2J", u"正式", u"收银台1", 1)).has_value());
    // The escape byte sent at login appears as the four characters \x1b, and the client 收银台1 as
    // 收银台1_1.
    const std::string who = "127.0.0.1 (operator 店长\\x1b[2J, client 收银台1_1, usage 正式)";

    // The order of the cases matters. The last one changes the schedule to 02:30, after which the
    // refused cases would read hour 2 and not 255, and it relies on the first having logged
    // "bad/99" already.
    struct Case {
        const char* name;
        std::string setting;
        std::uint16_t deleteReply;
        bool backupStays;
        std::uint16_t scheduleHour;
        std::vector<std::string> logged;
    } cases[] = {
        {"a list without this device",
         "AllowedClients=10.0.0.1, 192.168.0.0/16, ::2, bad/99\n",
         0xFFFE,
         true,
         255,
         {"AllowedClients: \"bad/99\" is not an address or network; it admits nobody",
          "restore refused to " + who + ": not a device that AllowedClients admits",
          "backup delete refused to " + who + ": not a device that AllowedClients admits",
          "schedule change refused to " + who + ": not a device that AllowedClients admits"}},
        {"an empty list",
         "AllowedClients=\n",
         0xFFFE,
         true,
         255,
         {"restore refused to " + who + ": not a device that AllowedClients admits",
          "backup delete refused to " + who + ": not a device that AllowedClients admits",
          "schedule change refused to " + who + ": not a device that AllowedClients admits"}},
        // The malformed entry was logged once and is not logged again.
        {"a list with this device",
         "AllowedClients=bad/99, 127.0.0.0/8\n",
         0,
         false,
         2,
         {"delete of backup \"Q1\" of \"体验店铺\", asked by " + who,
          "schedule set to enabled 0, every 1 days at 02:30, asked by " + who}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        setting(each.setting);
        const std::string log = m_programFolder.File("log/ledgerhub.log");
        // Starts the log afresh, so the lines compared below belong to this case.
        std::remove(log.c_str());
        std::ofstream(root + "/体验店铺/Q1.bak") << "backup";
        std::ofstream(root + "/体验店铺/Q1.desc") << "description";

        // A restore refused at once, with the protocol's failure; one let through is logged.
        if (each.deleteReply != 0) {
            // Sent in the refused cases alone, so the admitted case expects no line about a
            // restore.
            const auto restored = ask(test::RestoreRequest(u"体验店铺", u"Q1"));
            ASSERT_TRUE(restored.has_value());
            EXPECT_EQ(restored->Command(), net::CMD_RESTORE_REPLY);
            EXPECT_EQ(restored->U16(2), 0);
        }
        const auto deleted = ask(test::DeleteBackupRequest(u"Q1", u"体验店铺"));
        ASSERT_TRUE(deleted.has_value());
        EXPECT_EQ(deleted->Command(), net::CMD_DELETE_BACKUP_REPLY);
        EXPECT_EQ(deleted->U16(2), each.deleteReply);
        EXPECT_EQ(platform::PathExists(root + "/体验店铺/Q1.bak"), each.backupStays);
        // A schedule change has no reply: the read after it shows whether it was written.
        ASSERT_TRUE(client.Send(test::SetAutoBackupRequest(0, 1, 2, 30)));
        const auto schedule = ask(test::BareRequest(net::CMD_GET_AUTOBACKUP));
        ASSERT_TRUE(schedule.has_value());
        EXPECT_EQ(schedule->U16(4), each.scheduleHour);

        std::vector<std::string> lines;
        // A missing log reads as empty text and shows up as a difference in the comparison below.
        std::istringstream text(platform::ReadWholeFile(log, 1 << 20).value_or(""));
        // Cuts the 24 characters before the bracketed number. A shorter line would make substr
        // throw.
        for (std::string line; std::getline(text, line);) lines.push_back(line.substr(24));
        std::vector<std::string> expected;
        // Refusals and the complaint about the list are expected with 4, the requests let through
        // with 6.
        for (const std::string& line : each.logged)
            expected.push_back(
                (line.find("refused") != std::string::npos || line.find("AllowedClients:") == 0
                     ? "[4] "
                     : "[6] ") +
                line);
        // Compares the complete list, so an extra line or a changed order fails as well.
        EXPECT_EQ(lines, expected);
    }
}

}  // namespace
}  // namespace ledgerhub::shell
