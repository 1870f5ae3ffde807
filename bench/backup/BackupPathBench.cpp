// Backups and restores through the whole request path: a client's CMD_BACKUP to its reply 18
// (BACKUP, verification and description included) and CMD_RESTORE to reply 20 (verification,
// pre-restore backup, drop, restore), on a store database with a mirror root set, timed
// against `cp` + `sync` of the same data file in the same run. Between the two, the backup is
// drilled on a background thread, timed against the restore. Meanwhile 32 more clients each
// keep a keep-alive in flight, and their reply latency is measured. Then the mirror copy of one
// pair against cp + sync of the pair, and last the console-thread time of one
// CMD_LIST_BACKUPS over 1000 backups, against the poll period.
//
// Usage: ledgerhub_backup_path_bench [megabytes, default 200] [rounds, default 3]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRun.h"
#include "bench/ClientLoad.h"
#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/backup/Mirror.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/ThreadPriority.h"
#include "tests/backup/BackupConsole.h"
#include "tests/support/ProtocolClient.h"

namespace {

using namespace ledgerhub;
using SteadyClock = std::chrono::steady_clock;
using bench::Ms;
using bench::Percentile;

constexpr std::size_t kLoadClients = 32;
// What the other clients' replies may take while jobs run: the poll period and 5 ms.
constexpr double kLatencyGoalMs = 55.0;
constexpr auto kPollPeriod = std::chrono::milliseconds(50);
constexpr int kListedBackups = 1000;

std::string ProviderCtl() { return platform::ProgramFolder() + "../../bin/providerctl"; }

// A store of about `megabytes`: stock-in rows of a busy store, 200000 per statement.
bool MakeStore(const std::string& dataFile, double megabytes) {
    if (!bench::RunsToSuccess({ProviderCtl(), "init"})) return false;
    while (std::filesystem::file_size(dataFile) < megabytes * 1e6) {
        if (!bench::RunsToSuccess(
                {ProviderCtl(), "exec", "VRN_Data",
                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                 "200000) insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice, "
                 "Note) select i % 997 + 1, date('2024-01-01', '+' || (i % 365) || ' days'), "
                 "i % 7 + 1, (i % 1000) / 10.0, hex(randomblob(48)) from n"}))
            return false;
    }
    return true;
}

struct Cycles {
    double longestMs = 0;  // the longest cycle
    double latestMs = 0;   // the latest start of a cycle after its due time
};

// The console: a poll cycle every 50 ms and, in between, finished jobs' messages as they come,
// until `done` says so.
template <typename Done>
Cycles Serve(test::CBackupConsole& console, Done done) {
    Cycles cycles;
    auto due = SteadyClock::now();
    while (!done()) {
        const auto now = SteadyClock::now();
        if (now < due) {
            console.HandleJobMessage(std::chrono::ceil<std::chrono::milliseconds>(due - now));
            continue;
        }
        const auto start = SteadyClock::now();
        console.Cycle();
        cycles.longestMs = std::max(cycles.longestMs, Ms(SteadyClock::now() - start));
        cycles.latestMs = std::max(cycles.latestMs, Ms(start - due));
        due += kPollPeriod;
    }
    return cycles;
}

// Sends the request and serves until its reply arrives; the reply's first value and the time.
std::pair<int, double> Request(test::CBackupConsole& console, test::CProtocolClient& client,
                               const std::vector<std::uint8_t>& request, Cycles& cycles) {
    std::optional<test::CReply> reply;
    const auto start = SteadyClock::now();
    client.Send(request);
    const Cycles served = Serve(console, [&] { return (reply = client.TryRead()).has_value(); });
    cycles.longestMs = std::max(cycles.longestMs, served.longestMs);
    cycles.latestMs = std::max(cycles.latestMs, served.latestMs);
    return {reply->U16(2), std::chrono::duration<double>(SteadyClock::now() - start).count()};
}

int Bench(const std::string& root, double megabytes, int rounds) {
    const std::string data = root + "data/";
    setenv("VRNSQL_DATA", data.c_str(), 1);
    if (!MakeStore(data + "VRN_Data.mdf", megabytes)) return 1;
    const double mb = static_cast<double>(std::filesystem::file_size(data + "VRN_Data.mdf")) / 1e6;
    const std::string backups = root + "店铺备份";
    const std::string mirror = root + "镜像";
    std::filesystem::create_directories(mirror);
    std::ofstream(root + "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" << backups
        << "\nBackUpMirror=" << mirror << "\n";
    const backup::BackupSite site{
        backup::CBackupRoot(platform::CSettingsStore(root + "registry.ini")), u"MSSQLProvider.dll",
        root};
    if (!backup::EnsureStoreFolders(backups)) return 1;

    // This thread plays the console's, as the console sets its own.
    platform::PreferPromptWakeups();
    platform::CSystemClock clock;
    jobs::CJobRunner runner;
    test::CBackupConsole console(clock, site, runner.Launcher());
    if (!console.Listen(0)) return 1;
    test::CProtocolClient client;
    if (!client.Connect(console.ListeningPort())) return 1;
    bench::CClientLoad load(console.ListeningPort(), kLoadClients);
    Serve(console, [&] { return load.Ready() || load.Failed(); });
    if (load.Failed()) return 1;

    const std::string storeFolder = backups + "/我的店铺/";
    const std::string mirrorFolder = mirror + "/我的店铺/";
    std::vector<double> backupTimes, restoreTimes, drillTimes, copyTimes, mirrorTimes,
        pairCopyTimes;
    Cycles cycles;
    for (int round = 0; round < rounds; ++round) {
        const std::u16string name = u"B" + std::u16string(1, static_cast<char16_t>(u'0' + round));
        const std::string base = platform::WideToUtf8(name);
        // The other clients count only while the console serves; the reference copies below
        // run on this thread.
        load.Measure(true);
        const auto [backedUp, backupTime] =
            Request(console, client, test::BackupRequest(u"我的店铺", name, u"bench"), cycles);
        // The drill runs as the console runs it after a scheduled backup: on a thread of its
        // own at background priority, while the console serves.
        std::atomic<bool> drilled{false};
        bool drillSound = false;
        double drillTime = 0;
        std::thread drill([&] {
            platform::LowerThreadPriority();
            const auto start = SteadyClock::now();
            const backup::DrillOutcome outcome = backup::RunDrill(site, u"我的店铺", name);
            drillTime = std::chrono::duration<double>(SteadyClock::now() - start).count();
            drillSound = outcome.drilled && outcome.record.sound;
            drilled = true;
        });
        const Cycles served = Serve(console, [&] { return drilled.load(); });
        drill.join();
        cycles.longestMs = std::max(cycles.longestMs, served.longestMs);
        cycles.latestMs = std::max(cycles.latestMs, served.latestMs);
        const auto [restored, restoreTime] =
            Request(console, client, test::RestoreRequest(u"我的店铺", name), cycles);
        load.Measure(false);
        if (backedUp != 1 || restored != 1 || !drillSound) {
            std::fprintf(stderr, "backup %d, drill %s, restore %d\n", backedUp,
                         drillSound ? "sound" : "not sound", restored);
            return 1;
        }
        backupTimes.push_back(backupTime);
        restoreTimes.push_back(restoreTime);
        drillTimes.push_back(drillTime);
        copyTimes.push_back(bench::TimeOf(
            [&] { return bench::CopyAndSync(data + "VRN_Data.mdf", root + "reference.bak"); }));
        std::filesystem::remove(root + "reference.bak");

        // The mirror copy of the pair once more, against cp + sync of the same pair.
        for (const char* extension : {".bak", ".desc"})
            std::filesystem::remove(mirrorFolder + base + extension);
        mirrorTimes.push_back(bench::TimeOf([&] {
            backup::MirrorStore(site, u"我的店铺");
            return std::filesystem::exists(mirrorFolder + base + ".desc");
        }));
        pairCopyTimes.push_back(bench::TimeOf([&] {
            return bench::RunsToSuccess(
                       {"cp", storeFolder + base + ".bak", storeFolder + base + ".desc", root}) &&
                   bench::RunsToSuccess({"sync", root + base + ".bak", root + base + ".desc"});
        }));
        for (const std::string& folder : {root, storeFolder, mirrorFolder})
            for (const char* extension : {".bak", ".desc"})
                std::filesystem::remove(folder + base + extension);
    }
    // 1000 backups in the demonstration store's folder; the listing is one console cycle.
    const std::string folder = backups + "/体验店铺/";
    for (int i = 0; i < kListedBackups; ++i) {
        const std::string base = folder + "自动备份-" + std::to_string(100000 + i);
        std::ofstream(base + ".bak") << "x";
        std::ofstream(base + ".desc") << "\xD7\xD4\xB6\xAF\xB1\xB8\xB7\xDD";
    }
    std::vector<double> listingMs, catalogueMs;
    const backup::CBackupCatalogue catalogue(site);
    for (int round = 0; round < 5; ++round) {
        const auto start = SteadyClock::now();
        if (catalogue.ListDescriptions(u"体验店铺").size() != kListedBackups) return 1;
        catalogueMs.push_back(Ms(SteadyClock::now() - start));
        client.Send(test::ListBackupsRequest(u"体验店铺"));
        std::size_t frames = 0;
        bool last = false;
        listingMs.push_back(Serve(console, [&] {
                                while (const auto reply = client.TryRead()) {
                                    ++frames;
                                    last = reply->U16(2) == 1;
                                }
                                return last;
                            }).longestMs);
        if (frames != kListedBackups) {
            std::fprintf(stderr, "%zu frames listed\n", frames);
            return 1;
        }
    }
    const std::vector<double> latencies = load.Stop();

    const double copyRate = mb / bench::Median(copyTimes);
    const double backupRate = mb / bench::Median(backupTimes);
    const double restoreRate = mb / bench::Median(restoreTimes);
    const double p99 = Percentile(latencies, 0.99);
    std::printf(
        "backup, drill and restore of a %.1f MB store through the request path, with a "
        "mirror root, median of %d\n",
        mb, rounds);
    std::printf("  cp + sync of the data file        %8.1f MB/s\n", copyRate);
    std::printf("  request 17 to reply 18            %8.1f MB/s   ratio %.2f (goal >= 0.8)\n",
                backupRate, backupRate / copyRate);
    std::printf("  request 19 to reply 20            %8.1f MB/s   ratio %.2f (goal >= 0.4)\n",
                restoreRate, restoreRate / copyRate);
    std::printf("  drill of the backup               %8.2f s      / restore %.2f (goal <= 1.0)\n",
                bench::Median(drillTimes), bench::Median(drillTimes) / bench::Median(restoreTimes));
    std::printf("  mirror copy of the pair           %8.2f s      / cp + sync of the pair %.2f\n",
                bench::Median(mirrorTimes),
                bench::Median(mirrorTimes) / bench::Median(pairCopyTimes));
    std::printf("replies to the other %zu clients meanwhile (%zu replies, %zu in flight at ends)\n",
                kLoadClients, latencies.size() - load.CountedInFlight(), load.CountedInFlight());
    std::printf("  p50 %.1f ms, p99 %.1f ms, max %.1f ms; p99 / %.0f ms %.2f (goal <= 1.0)\n",
                Percentile(latencies, 0.5), p99, Percentile(latencies, 1.0), kLatencyGoalMs,
                p99 / kLatencyGoalMs);
    std::printf("  console cycles meanwhile: longest %.1f ms, latest start %.1f ms after due\n",
                cycles.longestMs, cycles.latestMs);
    std::printf("request 37 over %d backups, console-thread time of its cycle, median of 5\n",
                kListedBackups);
    std::printf(
        "  %.1f ms; / poll period %.2f (goal <= 20 ms)\n", bench::Median(listingMs),
        bench::Median(listingMs) / std::chrono::duration<double, std::milli>(kPollPeriod).count());
    std::printf("  of which reading the folder and its descriptions %.1f ms\n",
                bench::Median(catalogueMs));
    runner.Stop(std::chrono::seconds(60));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return ledgerhub::bench::RunBench(argc, argv, "ledgerhub-backup-path-bench-", 3, Bench);
}
