// The whole program with its backup root and mirror hung, as network mounts whose server went
// away: a copy of the built ledgerhub runs headless with both roots on FUSE mounts, makes one
// backup of each store, and then both mounts stop answering for 20 s or more (until the program
// log names the hang). Meanwhile one client waits for the list of backups and one for a backup,
// 32 more each keep a keep-alive in flight, and `ledgerhubctl status` runs every 2 s for 20 s.
// Reported: the keep-alive latency against the poll period and 5 ms, the status answer time
// against ledgerhubctl's own timeout and whether it names the hung root, the program log's line
// about it; then, the mounts answering again, the list reply and how long the console takes to
// end on SIGTERM. Exit 0 when every goal is met.
//
// Mounts and the product's port: only in namespaces of its own, as scripts/bench runs it
// (tests/support/in-namespaces), as root.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRun.h"
#include "bench/ClientLoad.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProcessList.h"
#include "ledgerhub/shell/ExitCodes.h"
#include "ledgerhubctl/ControlCommands.h"
#include "tests/shell/ProgramCopy.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HungMount.h"
#include "tests/support/ProtocolClient.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace ledgerhub;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kLoadClients = 32;
// What the other clients' replies may take: the console's poll period and 5 ms.
constexpr double kLatencyGoalMs = 55.0;
constexpr auto kHungFor = 20s;
constexpr auto kStatusEvery = 2s;
constexpr auto kLogWait = 15s;
// How long a backup, a mirror copy, a reply after the thaw or the console's end may take
// before the benchmark gives up on it.
constexpr auto kStepTimeout = 120s;
const std::string kStatusNamesIt = "not answering";
const std::string kLogLine = "backup root not answering for ";

double Seconds(SteadyClock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

template <typename Condition>
bool WaitFor(Condition condition) {
    const auto end = SteadyClock::now() + kStepTimeout;
    while (!condition()) {
        if (SteadyClock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The first value of the reply to a backup request; nullopt without one in time.
std::optional<std::uint16_t> BackUp(std::u16string_view store, std::u16string_view name) {
    test::CProtocolClient client;
    if (!client.Connect(net::kListenPort) ||
        !client.Send(test::BackupRequest(store, name, u"hung-root bench")))
        return std::nullopt;
    const auto reply =
        client.Read(static_cast<int>(std::chrono::milliseconds(kStepTimeout).count()));
    if (!reply || reply->Command() != net::CMD_BACKUP_REPLY) return std::nullopt;
    return reply->U16(2);
}

// Takes in the list frames that have arrived; true once the last one has.
bool ListEnded(test::CProtocolClient& client) {
    while (const auto reply = client.TryRead()) {
        // Each frame counts the entries left, itself included; an empty list is one frame of 0.
        if (reply->Command() == net::CMD_LIST_BACKUPS_REPLY && reply->U16(2) <= 1) return true;
    }
    return false;
}

struct StatusRun {
    double atS = 0;    // since the roots stopped answering
    double tookS = 0;  // from start to end of ledgerhubctl
    int exitCode = -1;
    std::string line;  // the first line of the text that names the hang; empty: none
};

StatusRun RunStatus(const std::string& ctl, SteadyClock::time_point hungAt) {
    StatusRun run;
    const auto start = SteadyClock::now();
    run.atS = Seconds(start - hungAt);
    const auto result = platform::RunProgram({ctl, "status"}, kStepTimeout);
    run.tookS = Seconds(SteadyClock::now() - start);
    if (result) {
        run.exitCode = result->exitCode;
        const auto at = result->output.find(kStatusNamesIt);
        if (at != std::string::npos) {
            const auto start = result->output.rfind('\n', at);
            const auto from = start == std::string::npos ? 0 : start + 1;
            run.line = result->output.substr(from, result->output.find('\n', at) - from);
        }
    }
    return run;
}

bool Check(bool met, const char* what) {
    if (!met) std::printf("  goal missed: %s\n", what);
    return met;
}

int Bench() {
    test::CProgramCopy copy;
    const std::string ctl = copy.BuiltFile("ledgerhubctl");
    const std::string errorFile = copy.Folder() + "errors.txt";
    test::CTempFolder mounts;
    for (const char* folder : {"source1/root", "source2/mirror", "mount1", "mount2"})
        fs::create_directories(mounts.File(folder));
    std::ofstream(copy.Folder() + "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder="
        << mounts.File("mount1/root") << "\nBackUpMirror=" << mounts.File("mount2/mirror") << "\n";
    // Declared after the console, so that on an early return the mounts answer (or fail) again
    // before the console is killed.
    test::CChildProcess console;
    test::CHungMount rootMount(mounts.File("source1"), mounts.File("mount1"));
    test::CHungMount mirrorMount(mounts.File("source2"), mounts.File("mount2"));
    if (!rootMount.Mounted() || !mirrorMount.Mounted()) {
        std::fprintf(stderr, "the FUSE mounts could not be made (bindfs, /dev/fuse)\n");
        return 1;
    }
    if (!copy.Start(console, errorFile) || !test::CProgramCopy::WaitForListening(console)) {
        std::fprintf(stderr, "the console did not listen:\n%s\n",
                     copy.ReadErrors(errorFile).c_str());
        return 1;
    }

    // One backup of each store, and its mirror copy, before the roots hang.
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        const std::string mirrored =
            mounts.File("source2/mirror/") + platform::WideToUtf8(store) + "/before.desc";
        if (BackUp(store, u"before") != 1 || !WaitFor([&] { return fs::exists(mirrored); })) {
            std::fprintf(stderr, "the first backup or its mirror copy did not come:\n%s\n",
                         copy.ReadErrors(errorFile).c_str());
            return 1;
        }
    }
    bench::CClientLoad load(net::kListenPort, kLoadClients);
    if (!WaitFor([&] { return load.Ready() || load.Failed(); }) || load.Failed()) return 1;

    rootMount.Freeze();
    mirrorMount.Freeze();
    const auto hungAt = SteadyClock::now();
    load.Measure(true);
    test::CProtocolClient lister, backer;
    if (!lister.Connect(net::kListenPort) || !backer.Connect(net::kListenPort) ||
        !lister.Send(test::ListBackupsRequest(db::kRealStoreName)) ||
        !backer.Send(test::BackupRequest(db::kRealStoreName, u"during", u"hung-root bench")))
        return 1;
    std::vector<StatusRun> statusRuns;
    for (auto due = hungAt; due < hungAt + kHungFor; due += kStatusEvery) {
        // A run that took longer than the period stands for the runs it overlapped.
        if (SteadyClock::now() >= due + kStatusEvery) continue;
        std::this_thread::sleep_until(due);
        statusRuns.push_back(RunStatus(ctl, hungAt));
    }
    std::this_thread::sleep_until(hungAt + kHungFor);
    // The console looks for hangs on a ten-second timer, so its line may come up to one period
    // after the hang passed the limit: the roots stay hung until it does, or for 15 s more.
    const auto logEnd = SteadyClock::now() + kLogWait;
    while (SteadyClock::now() < logEnd &&
           copy.ReadErrors(errorFile).find(kLogLine) == std::string::npos)
        std::this_thread::sleep_for(100ms);
    const double hungS = Seconds(SteadyClock::now() - hungAt);
    load.Measure(false);
    const std::vector<double> latencies = load.Stop();
    const bool listedWhileHung = ListEnded(lister);
    const bool backedUpWhileHung = backer.TryRead().has_value();

    rootMount.Thaw();
    mirrorMount.Thaw();
    const auto thawedAt = SteadyClock::now();
    const bool listed = listedWhileHung || WaitFor([&] { return ListEnded(lister); });
    const double listedAfterS = Seconds(SteadyClock::now() - thawedAt);
    const bool backedUp = backedUpWhileHung || backer.TryRead().has_value();

    const auto endAt = SteadyClock::now();
    console.Terminate();
    const std::optional<int> exitCode = console.Wait(kStepTimeout);
    const double endedAfterS = Seconds(SteadyClock::now() - endAt);
    const std::string log = copy.ReadErrors(errorFile);
    const auto logAt = log.find(kLogLine);

    const double p99 = bench::Percentile(latencies, 0.99);
    double statusMaxS = 0;
    bool statusAnswered = true;
    for (const StatusRun& run : statusRuns) {
        statusMaxS = std::max(statusMaxS, run.tookS);
        statusAnswered = statusAnswered && run.exitCode == ctl::kExitOk;
    }
    const double statusTimeoutS = Seconds(ctl::kControlTimeout);
    std::printf("backup root and mirror not answering for %.1f s, whole program\n", hungS);
    std::printf(
        "keep-alives of %zu other clients meanwhile (%zu replies, %zu in flight at the end)\n",
        kLoadClients, latencies.size() - load.CountedInFlight(), load.CountedInFlight());
    std::printf("  p50 %.1f ms, p99 %.1f ms, max %.1f ms; p99 / %.0f ms %.2f (goal <= 1.0)\n",
                bench::Percentile(latencies, 0.5), p99, bench::Percentile(latencies, 1.0),
                kLatencyGoalMs, p99 / kLatencyGoalMs);
    std::printf("ledgerhubctl status every %.0f s, against its own timeout of %.0f s\n",
                Seconds(kStatusEvery), statusTimeoutS);
    for (const StatusRun& run : statusRuns)
        std::printf("  at %4.1f s: %.2f s, exit %d, %s\n", run.atS, run.tookS, run.exitCode,
                    run.line.empty() ? "does not name the hang" : run.line.c_str());
    std::printf("  longest %.2f s; / %.0f s %.2f (goal < 1.0, every one answered)\n", statusMaxS,
                statusTimeoutS, statusMaxS / statusTimeoutS);
    std::printf("program log: %s\n",
                logAt == std::string::npos
                    ? "no line about the backup root"
                    : log.substr(logAt, log.find('\n', logAt) - logAt).c_str());
    if (!listed)
        std::printf("after the thaw: the list reply never came");
    else if (listedWhileHung)
        std::printf("the list reply came while the root hung");
    else
        std::printf("after the thaw: the list reply %.2f s later", listedAfterS);
    std::printf(", the backup reply %s\n", backedUp ? "too" : "not yet");
    std::printf("SIGTERM: the console ended after %.2f s with %s\n", endedAfterS,
                exitCode ? ("exit code " + std::to_string(*exitCode)).c_str() : "no end");

    bool met = Check(p99 <= kLatencyGoalMs, "keep-alive p99 within 55 ms");
    met = Check(statusAnswered && statusMaxS < statusTimeoutS,
                "every status answered within ledgerhubctl's timeout") &&
          met;
    met = Check(!statusRuns.empty() && !statusRuns.back().line.empty(),
                "the last status names the hung root") &&
          met;
    met = Check(logAt != std::string::npos, "the program log names the hung root") && met;
    met = Check(listed, "the list reply comes once the root answers again") && met;
    met = Check(exitCode == shell::kExitNormal, "the console ends normally on SIGTERM") && met;
    return met ? 0 : 1;
}

}  // namespace

int main() {
    // Pid 1 of its own namespaces: the mounts, the port and any process left behind end with it.
    if (platform::ThisProcessId() != 1) {
        std::fprintf(stderr,
                     "run it in namespaces of its own, as root: "
                     "tests/support/in-namespaces ledgerhub_hung_root_bench\n");
        return 2;
    }
    try {
        return Bench();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
