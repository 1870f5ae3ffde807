// The Debian package built from this tree, installed into a throwaway root with dpkg (its
// maintainer scripts run without a chroot, on that root), its programs run from there, and
// removed again. Needs root, cpack, dpkg-shlibdeps and the tools the maintainer scripts use;
// skipped with the reason otherwise.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/LocalSocket.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/Socket.h"
#include "tests/packaging/BuiltPackage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kRunTimeout = 300s;
// The clients' password file where the package keeps it, and the link to it beside the program.
constexpr char kPasswordFile[] = "var/lib/ledgerhub/wmxdata.rqm";
constexpr char kPasswordLink[] = "opt/ledgerhub/wmxdata.rqm";
constexpr char kPasswordLinkTarget[] = "../../var/lib/ledgerhub/wmxdata.rqm";

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

platform::ProgramRun RunTool(const std::vector<std::string>& arguments) {
    return platform::RunProgram(arguments, kRunTimeout)
        .value_or(platform::ProgramRun{-1, "", arguments[0] + " did not run to its end"});
}

// The path itself, a link not followed; a failed lstat shows as an owner nobody has.
struct stat Status(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) info.st_uid = info.st_gid = static_cast<uid_t>(-1);
    return info;
}

// A copy of the console run by root trusts its program folder: the folder and everything in it
// belong to root:root, and nobody else may write there (a link's own mode means nothing).
void ExpectRootsAlone(const std::string& folder) {
    EXPECT_EQ(Status(folder).st_mode & 07777, 0755u) << folder;
    std::vector<std::string> paths{folder};
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.push_back(entry.path().string());
    for (const std::string& path : paths) {
        const struct stat info = Status(path);
        EXPECT_EQ(info.st_uid, 0u) << path;
        EXPECT_EQ(info.st_gid, 0u) << path;
        if (!S_ISLNK(info.st_mode)) {
            EXPECT_EQ(info.st_mode & 022, 0u) << path;
        }
    }
}

class PackageTest : public ::testing::Test {
protected:
    // Builds the package and prepares an empty root with just the files the user tools and
    // dpkg need. Empty reason: ready.
    std::string Prepare() {
        if (platform::OwnUserId() != 0) return "installing a package needs root";
        for (const char* tool :
             {"dpkg", "systemd-sysusers", "systemd-tmpfiles", "deb-systemd-helper", "setpriv"}) {
            if (RunTool({"sh", "-c", std::string("command -v ") + tool}).exitCode != 0)
                return std::string(tool) + " is not installed";
        }
        const BuiltPackage built = BuildPackage(m_work.Path() + "package");
        if (!built.missing.empty()) return built.missing + " is not installed";
        if (!built.failure.empty()) {
            ADD_FAILURE() << built.failure;
            return "no package";
        }
        m_deb = built.deb;
        // Another user (the service's) must reach the programs below the root.
        fs::permissions(m_root.Path(), fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
        for (const char* folder : {"etc", "var/lib/dpkg/info", "var/lib/dpkg/updates",
                                   "var/lib/dpkg/triggers", "var/log"})
            fs::create_directories(Root(folder));
        std::ofstream(Root("var/lib/dpkg/status"));
        std::ofstream(Root("etc/passwd")) << "root:x:0:0:root:/root:/bin/sh\n";
        std::ofstream(Root("etc/group")) << "root:x:0:\nadm:x:4:\n";
        std::ofstream(Root("etc/shadow")) << "root:*:19000:0:99999:7:::\n";
        std::ofstream(Root("etc/gshadow")) << "root:*::\nadm:*::\n";
        if (fs::exists("/etc/login.defs")) fs::copy_file("/etc/login.defs", Root("etc/login.defs"));
        return "";
    }

    std::string Root(const std::string& path = "") const { return m_root.Path() + path; }

    platform::ProgramRun Dpkg(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(),
                         {"dpkg", "--root=" + Root(), "--force-script-chrootless",
                          "--force-depends", "--log=/dev/null"});
        return RunTool(arguments);
    }

    // The installed program folder's programs, run with the data the package set up.
    platform::ProgramRun Installed(const std::string& program,
                                   std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(),
                         {"env", "VRNSQL_DATA=" + Root("var/lib/ledgerhub/sqldata"),
                          Root("opt/ledgerhub/" + program)});
        return RunTool(arguments);
    }

    // An installed file with paths of the installed system replaced, written to the work folder.
    std::string Rewritten(const std::string& installed,
                          const std::vector<std::pair<std::string, std::string>>& replacements) {
        std::string text = ReadFile(Root(installed));
        for (const auto& [from, to] : replacements) {
            const std::size_t at = text.find(from);
            EXPECT_NE(at, std::string::npos) << from << " not in " << installed << ":\n" << text;
            if (at != std::string::npos) text.replace(at, from.size(), to);
        }
        const std::string path = m_work.File(fs::path(installed).filename().string());
        std::ofstream(path) << text;
        return path;
    }

    // The service user's and group's numbers in the root.
    std::string UserId() const { return IdIn("etc/passwd"); }
    std::string GroupId() const { return IdIn("etc/group"); }

    std::string IdIn(const std::string& file) const {
        const std::string entries = ReadFile(Root(file));
        const std::size_t at = entries.find("\nledgerhub:x:");
        if (at == std::string::npos) return {};
        const std::size_t start = at + std::string("\nledgerhub:x:").size();
        return entries.substr(start, entries.find(':', start) - start);
    }

    // A file or link as the service would have made it.
    void MakeAsService(const std::string& path, const std::string& contents) const {
        std::ofstream(path) << contents;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(std::stoul(UserId())),
                         static_cast<gid_t>(std::stoul(GroupId()))),
                  0)
            << path;
    }

    CTempFolder m_work;
    CTempFolder m_root;
    std::string m_deb;
};

TEST_F(PackageTest, InstallsRunsAndLeavesTheDataBehindWhenRemoved) {
    const std::string reason = Prepare();
    if (!reason.empty()) GTEST_SKIP() << reason;

    auto run = Dpkg({"-i", m_deb});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

    // The maintainer scripts' work: the user, the folders, the store once, the settings key
    // with the backup root, the service enabled.
    ASSERT_FALSE(UserId().empty()) << ReadFile(Root("etc/passwd"));
    EXPECT_EQ(ReadFile(Root("etc/ledgerhub/registry.ini")),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n"
              "BackUpFolder=/var/lib/ledgerhub/backups\n");
    EXPECT_TRUE(fs::is_directory(Root("var/lib/ledgerhub/backups")));
    EXPECT_TRUE(
        fs::is_symlink(Root("etc/systemd/system/multi-user.target.wants/ledgerhub.service")));
    EXPECT_EQ(fs::read_symlink(Root("opt/ledgerhub/log")), "/var/log/ledgerhub");
    // No state in the program folder: the password file is linked in from the data folder.
    ExpectRootsAlone(Root("opt/ledgerhub"));
    EXPECT_EQ(fs::read_symlink(Root(kPasswordLink)), kPasswordLinkTarget);

    run = Installed("ledgerhub", {"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "ledgerhub 4.0.1\n");
    EXPECT_EQ(Installed("ledgerhubctl", {"--version"}).output, "ledgerhubctl 4.0.1\n");
    EXPECT_EQ(fs::read_symlink(Root("usr/bin/ledgerhubctl")), "/opt/ledgerhub/ledgerhubctl");
    // The manual pages say what the installed programs' --help says, line for line.
    for (const auto& [program, page] : {std::pair{"ledgerhub", "man8/ledgerhub.8.gz"},
                                        {"ledgerhubctl", "man1/ledgerhubctl.1.gz"},
                                        {"providerctl", "man8/providerctl.8.gz"}}) {
        run = RunTool({"gzip", "-dc", Root("usr/share/man/") + page});
        ASSERT_EQ(run.exitCode, 0) << page << run.errors;
        std::string text = run.output;
        for (const auto& [escape, plain] : {std::pair{"\\-", "-"}, {"\\e", "\\"}, {"\\&", ""}}) {
            for (std::size_t at = text.find(escape); at != std::string::npos;
                 at = text.find(escape, at + std::string(plain).size()))
                text.replace(at, std::string(escape).size(), plain);
        }
        const std::string help = Installed(program, {"--help"}).output;
        ASSERT_FALSE(help.empty()) << program;
        std::size_t line = help.find('\n') + 1;  // the usage line is the synopsis
        for (std::size_t end = help.find('\n', line); end != std::string::npos;
             line = end + 1, end = help.find('\n', line)) {
            EXPECT_NE(text.find(help.substr(line, end - line + 1)), std::string::npos)
                << page << " lacks: " << help.substr(line, end - line);
        }
    }
    EXPECT_TRUE(fs::is_regular_file(Root("usr/share/bash-completion/completions/ledgerhubctl")));

    run = Installed("providerctl", {"databases"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    for (const char* database : {"master\t", "VRN_Data\t", "VRN_Demo\t"})
        EXPECT_NE(run.output.find(database), std::string::npos) << run.output;

    // The unit as installed, its program looked for inside the throwaway root.
    std::string unit = ReadFile(Root("lib/systemd/system/ledgerhub.service"));
    const std::string program = "ExecStart=/opt/ledgerhub/ledgerhub";
    ASSERT_NE(unit.find(program), std::string::npos) << unit;
    unit.replace(unit.find(program), program.size(),
                 "ExecStart=" + Root("opt/ledgerhub/ledgerhub"));
    std::ofstream(m_work.File("ledgerhub.service")) << unit;
    run = RunTool({"systemd-analyze", "verify", m_work.File("ledgerhub.service")});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // A console whose thread hangs stops feeding the watchdog and is restarted.
    EXPECT_NE(unit.find("\nWatchdogSec="), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos) << unit;
    // The service writes nowhere in the program folder.
    EXPECT_NE(unit.find("\nReadWritePaths=/var/lib/ledgerhub /etc/ledgerhub /var/log/ledgerhub\n"),
              std::string::npos)
        << unit;

    // The timer that writes the metrics for the node exporter: enabled, and its units sound.
    EXPECT_TRUE(
        fs::is_symlink(Root("etc/systemd/system/timers.target.wants/ledgerhub-metrics.timer")));
    EXPECT_EQ(
        fs::status(Root("opt/ledgerhub/ledgerhub-metrics")).permissions() & fs::perms::owner_exec,
        fs::perms::owner_exec);
    const std::string timer = ReadFile(Root("lib/systemd/system/ledgerhub-metrics.timer"));
    EXPECT_NE(timer.find("OnCalendar=minutely\n"), std::string::npos) << timer;
    std::ofstream(m_work.File("ledgerhub-metrics.timer")) << timer;
    Rewritten("lib/systemd/system/ledgerhub-metrics.service",
              {{"ExecStart=/opt/ledgerhub/ledgerhub-metrics",
                "ExecStart=" + Root("opt/ledgerhub/ledgerhub-metrics")}});
    run = RunTool({"systemd-analyze", "verify", m_work.File("ledgerhub-metrics.service"),
                   m_work.File("ledgerhub-metrics.timer")});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");

    // A backup made meanwhile, and a store that an operator dropped a database of.
    fs::create_directories(Root("var/lib/ledgerhub/backups/我的店铺"));
    std::ofstream(Root("var/lib/ledgerhub/backups/我的店铺/月末.bak")) << "backup";
    MakeAsService(Root(kPasswordFile), std::string(256, 'P'));
    ASSERT_EQ(Installed("providerctl", {"drop-db", "VRN_Demo"}).exitCode, 0);

    run = Dpkg({"--remove", "ledgerhub"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_FALSE(fs::exists(Root("opt/ledgerhub/ledgerhub")));
    EXPECT_FALSE(fs::exists(Root("lib/systemd/system/ledgerhub.service")));
    EXPECT_TRUE(fs::exists(Root("var/lib/ledgerhub/backups/我的店铺/月末.bak")));
    EXPECT_TRUE(fs::exists(Root("var/lib/ledgerhub/sqldata/VRN_Data.mdf")));
    EXPECT_TRUE(fs::exists(Root("etc/ledgerhub/registry.ini")));

    run = Dpkg({"--purge", "ledgerhub"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_TRUE(fs::exists(Root("var/lib/ledgerhub/backups/我的店铺/月末.bak")));
    EXPECT_TRUE(fs::exists(Root("var/lib/ledgerhub/sqldata/VRN_Data.mdf")));
    EXPECT_FALSE(fs::exists(Root("etc/ledgerhub")));
    for (const char* link : {"etc/systemd/system/multi-user.target.wants/ledgerhub.service",
                             "etc/systemd/system/timers.target.wants/ledgerhub-metrics.timer"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(Root(link)))) << link;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root(kPasswordFile))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Root("opt/ledgerhub"))));

    // Installed again, the existing store is kept as it is: nothing is initialised twice.
    run = Dpkg({"-i", m_deb});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    run = Installed("providerctl", {"databases"});
    EXPECT_NE(run.output.find("VRN_Data\t"), std::string::npos);
    EXPECT_EQ(run.output.find("VRN_Demo\t"), std::string::npos) << run.output;
}

TEST_F(PackageTest, TheInstalledServiceServesClientsAndItsOperator) {
    const std::string reason = Prepare();
    if (!reason.empty()) GTEST_SKIP() << reason;
    auto run = Dpkg({"-i", m_deb});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    const std::string user = UserId();

    // As the unit runs it: the service user, its environment, a runtime folder of its own.
    const std::string runtime = m_work.Path() + "run";
    fs::create_directories(runtime);
    ASSERT_EQ(RunTool({"chown", user, runtime}).exitCode, 0);
    fs::permissions(m_work.Path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(runtime, fs::perms::owner_all);
    test::CChildProcess service;
    ASSERT_TRUE(service.Start(
        {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "env", "-i",
         "VRNSQL_DATA=" + Root("var/lib/ledgerhub/sqldata"),
         "LEDGERHUB_REGISTRY=" + Root("etc/ledgerhub/registry.ini"), "XDG_RUNTIME_DIR=" + runtime,
         "QT_QPA_PLATFORM=offscreen", Root("opt/ledgerhub/ledgerhub")},
        m_work.Path() + "errors.txt"));
    const auto end = std::chrono::steady_clock::now() + kRunTimeout;
    bool listening = false;
    while (!listening && service.Running() && std::chrono::steady_clock::now() < end) {
        const platform::SocketHandle probe = platform::ConnectSocket("127.0.0.1", 15879);
        listening = probe != platform::kNoSocket;
        if (listening) platform::CloseSocket(probe);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(listening) << ReadFile(m_work.Path() + "errors.txt");

    CProtocolClient client;
    ASSERT_TRUE(client.Connect(15879));
    ASSERT_TRUE(client.Send(LoginRequest(u"店长", u"正式", u"收银台1", 0)));
    const auto login = client.Read();
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->U16(2), 1);
    // The service wrote the password file in the data folder, through the link beside the
    // program, and hands its bytes to clients.
    EXPECT_EQ(fs::read_symlink(Root(kPasswordLink)), kPasswordLinkTarget);
    const struct stat stored = Status(Root(kPasswordFile));
    EXPECT_TRUE(S_ISREG(stored.st_mode));
    EXPECT_EQ(std::to_string(stored.st_uid), user);
    EXPECT_EQ(stored.st_mode & 07777, 0600u);
    ASSERT_TRUE(client.Send(BareRequest(net::CMD_GET_DBPASSWORD)));
    const auto password = client.Read();
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->Command(), net::CMD_GET_DBPASSWORD_REPLY);
    ASSERT_EQ(password->bytes.size(), 4 + net::kPasswordAreaBytes);
    EXPECT_EQ(std::string(password->bytes.begin() + 4, password->bytes.end()),
              ReadFile(Root(kPasswordFile)));

    const std::string control = runtime + "/ledgerhub-control.sock";
    run = Installed("ledgerhubctl", {"--control", control, "--tsv", "clients"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output.rfind("1\t店长\t收银台1\t正式\t", 0), 0u) << run.output;
    // The timer's script, with this root's tool and socket: the exposition lands whole in the
    // folder, and nothing is written where there is no folder.
    const std::string script =
        Rewritten("opt/ledgerhub/ledgerhub-metrics",
                  {{"=/opt/ledgerhub/ledgerhubctl", "=" + Root("opt/ledgerhub/ledgerhubctl")},
                   {"=/run/ledgerhub/ledgerhub-control.sock", "=" + control}});
    const std::string textfiles = m_work.Path() + "node-exporter";
    fs::create_directories(textfiles);
    run = RunTool({"sh", script, textfiles});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string metrics = ReadFile(textfiles + "/ledgerhub.prom");
    EXPECT_NE(metrics.find("\nledgerhub_up 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nledgerhub_clients_online 1\n"), std::string::npos) << metrics;
    EXPECT_EQ(std::distance(fs::directory_iterator(textfiles), fs::directory_iterator()), 1);
    run = RunTool({"sh", script, m_work.Path() + "no-exporter"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(fs::exists(m_work.Path() + "no-exporter"));

    run = Installed("ledgerhubctl", {"--control", control, "kick", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(client.Read(kClientTimeoutMs) == std::nullopt && client.PeerClosed());

    ASSERT_TRUE(service.Terminate());
    EXPECT_EQ(service.Wait(60s), 0) << ReadFile(m_work.Path() + "errors.txt");
    ExpectRootsAlone(Root("opt/ledgerhub"));
}

TEST_F(PackageTest, AnUpgradeMovesWhatTheServiceKeptInTheProgramFolder) {
    const std::string reason = Prepare();
    if (!reason.empty()) GTEST_SKIP() << reason;
    auto run = Dpkg({"-i", m_deb});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

    // The layout of earlier versions: the program folder writable to the service's group, with
    // the service's password file in it, the temporaries of a replacement killed midway, a file
    // and a link of its own; at the new place, a link the service planted to a file of root's.
    const std::string program = Root("opt/ledgerhub/");
    fs::remove(program + "wmxdata.rqm");
    ASSERT_EQ(RunTool({"chown", "0:" + GroupId(), program}).exitCode, 0);
    fs::permissions(program, fs::perms::sticky_bit | fs::perms::owner_all | fs::perms::group_all |
                                 fs::perms::others_read | fs::perms::others_exec);
    const std::string password(256, 'P');
    MakeAsService(program + "wmxdata.rqm", password);
    MakeAsService(program + ".replace-0123456789abcdef-Ab12Cd", "half");
    MakeAsService(program + "wmxdata.rqm.tmp-Ab12Cd", "half");
    MakeAsService(program + "notes.txt", "the service's");
    const std::string victim = Root("etc/shadow");
    const std::string shadow = ReadFile(victim);
    fs::create_symlink(victim, program + "registry.ini");
    fs::create_symlink(victim, Root(kPasswordFile));
    for (const std::string& link : {program + "registry.ini", Root(kPasswordFile)}) {
        ASSERT_EQ(lchown(link.c_str(), static_cast<uid_t>(std::stoul(UserId())), 0), 0);
    }

    run = Dpkg({"-i", m_deb});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

    ExpectRootsAlone(program);
    EXPECT_EQ(fs::read_symlink(Root(kPasswordLink)), kPasswordLinkTarget);
    for (const char* name : {".replace-0123456789abcdef-Ab12Cd", "wmxdata.rqm.tmp-Ab12Cd",
                             "notes.txt", "registry.ini"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(program + name))) << name;
    const struct stat moved = Status(Root(kPasswordFile));
    EXPECT_TRUE(S_ISREG(moved.st_mode));
    EXPECT_EQ(std::to_string(moved.st_uid), UserId());
    EXPECT_EQ(moved.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(Root(kPasswordFile)), password);
    EXPECT_EQ(ReadFile(victim), shadow);

    // The service's other files, moved as they were, links unfollowed.
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(Root("var/lib/ledgerhub"))) {
        if (entry.path().filename().string().starts_with("from-program-folder."))
            leftovers.push_back(entry.path());
    }
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(ReadFile((leftovers[0] / "notes.txt").string()), "the service's");
    EXPECT_EQ(fs::read_symlink(leftovers[0] / "registry.ini"), victim);
    EXPECT_EQ(std::distance(fs::directory_iterator(leftovers[0]), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace ledgerhub::test
