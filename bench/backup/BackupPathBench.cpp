// Backups and restores through the whole request path: a client's CMD_BACKUP to its reply 18
// (BACKUP, verification and description included) and CMD_RESTORE to reply 20 (verification,
// pre-restore backup, drop, restore), with a mirror root set, timed against references run in
// the same round. Each round backs up, drills and restores a store database with a store's own
// rows twice, plain (BackUpCompression=0) and compressed (the setting's default), and one of
// random blobs compressed: against `cp` + `sync` and `zstd -1 -T2` + `sync` of the data file,
// the plain drill, and the plain backup's bytes in the backup root and on the mirror. The drill
// runs on a background thread between backup and restore. Meanwhile 32 more clients each keep a
// keep-alive in flight, and their reply latency is measured. Then the mirror copy of the pair
// against cp + sync of the pair, and last the console-thread time of one CMD_LIST_BACKUPS over
// 1000 backups, against the poll period.
//
// Usage: ledgerhub_backup_path_bench [megabytes of each database, default 200] [rounds, default 3]

#include <algorithm>
#include <array>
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
#include "bench/StoreFill.h"
#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/backup/Mirror.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/ThreadPriority.h"
#include "provider/CompressedLayout.h"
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

// Fills the store database, made by providerctl init, to about `megabytes`.
bool MakeStore(const std::string& database, const std::string& dataFile, double megabytes,
               bench::StoreRows rows) {
    return bench::FillStore(dataFile, megabytes, rows, [&](const std::string& statement) {
        return bench::RunsToSuccess({ProviderCtl(), "exec", database, statement});
    });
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

// How the console is set to write a store's backups, and what its database holds.
struct Setup {
    const char* title;
    std::u16string store;
    std::string dataFile;
    bool compressed;
    char16_t tag;  // names its backups
};

// One entry per round of a setup.
struct Rounds {
    std::vector<double> backup, restore, drill, mirror, pairCopy;  // s
    std::vector<double> dataBytes, backupBytes, rootBytes, mirrorBytes;
    std::vector<int> stretches;  // of the other clients' latencies
};

bool StartsWithCompressedMagic(const std::string& file) {
    std::array<char, provider::kCompressedMagic.size()> start{};
    std::ifstream(file, std::ios::binary).read(start.data(), std::streamsize(start.size()));
    return std::equal(start.begin(), start.end(), provider::kCompressedMagic.begin());
}

// The backup root, the mirror and the compression setting, absent for compressed backups. Put
// in place whole: a job that ends after its reply may still read it.
void WriteSettings(const std::string& file, const std::string& backups, const std::string& mirror,
                   bool compressed) {
    const auto line = [](std::u16string_view name, const std::string& value) {
        return platform::WideToUtf8(name) + "=" + value + "\n";
    };
    std::ofstream(file + ".new") << "[" << platform::WideToUtf8(platform::kProductSettingsKey)
                                 << "]\n"
                                 << line(backup::kBackupFolderValue, backups)
                                 << line(backup::kBackupMirrorValue, mirror)
                                 << (compressed ? "" : line(backup::kBackupCompressionValue, "0"));
    std::filesystem::rename(file + ".new", file);
}

double Bytes(const std::string& file) {
    return static_cast<double>(std::filesystem::file_size(file));
}

// The pair's bytes: files are written once, so what a backup wrote into a folder.
double PairBytes(const std::string& base) { return Bytes(base + ".bak") + Bytes(base + ".desc"); }

// Per round, numerator[i] / denominator[i].
std::vector<double> Ratios(const std::vector<double>& numerator,
                           const std::vector<double>& denominator) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < numerator.size(); ++i)
        ratios.push_back(numerator[i] / denominator[i]);
    return ratios;
}

void PrintLine(const char* what, const bench::Spread& spread, const char* unit, const char* goal) {
    std::printf("  %-58s %8.3f%s [%.3f-%.3f]%s%s\n", what, spread.median, unit, spread.low,
                spread.high, *goal != '\0' ? "  goal " : "", goal);
}

void PrintRatio(const char* what, const std::vector<double>& ratios, const char* goal = "") {
    PrintLine(what, bench::SpreadOf(ratios), "  ", goal);
}

void PrintSeconds(const char* what, const std::vector<double>& seconds) {
    PrintLine(what, bench::SpreadOf(seconds), " s", "");
}

int Bench(const std::string& root, double megabytes, int rounds) {
    const std::string data = root + "data/";
    setenv("VRNSQL_DATA", data.c_str(), 1);
    const std::string storeFile = data + "VRN_Data.mdf";
    const std::string blobFile = data + "VRN_Demo.mdf";
    if (!bench::RunsToSuccess({ProviderCtl(), "init"}) ||
        !MakeStore("VRN_Data", storeFile, megabytes, bench::StoreRows::Store) ||
        !MakeStore("VRN_Demo", blobFile, megabytes, bench::StoreRows::Incompressible))
        return 1;
    const std::string backups = root + "店铺备份";
    const std::string mirror = root + "镜像";
    std::filesystem::create_directories(mirror);
    const std::string settings = root + "registry.ini";
    WriteSettings(settings, backups, mirror, true);
    const backup::BackupSite site{backup::CBackupRoot(platform::CSettingsStore(settings)),
                                  u"MSSQLProvider.dll", root};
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

    // Plain and compressed backups of the same database in each round, then one that no
    // compressor can shrink.
    const std::vector<Setup> setups = {
        {"store, plain backups", u"我的店铺", storeFile, false, u'P'},
        {"store, compressed backups", u"我的店铺", storeFile, true, u'C'},
        {"random blobs, compressed backups", u"体验店铺", blobFile, true, u'R'},
    };
    std::vector<Rounds> measured(setups.size());
    std::vector<double> storeCopyTimes, storeZstdTimes, blobCopyTimes, storeZstdRatios;
    Cycles cycles;
    const auto serveUntil = [&](auto done) {
        const Cycles served = Serve(console, done);
        cycles.longestMs = std::max(cycles.longestMs, served.longestMs);
        cycles.latestMs = std::max(cycles.latestMs, served.latestMs);
    };
    // One backup, drill and restore of the setup's store as the console runs them; false with
    // the reason printed when any fails.
    const auto runSetup = [&](const Setup& setup, int round, Rounds& into) {
        const std::u16string name =
            std::u16string(1, setup.tag) + static_cast<char16_t>(u'0' + round);
        const std::string base = platform::WideToUtf8(name);
        const std::string storeFolder = backup::StoreFolderPath(backups, setup.store) + "/";
        const std::string mirrorFolder = backup::StoreFolderPath(mirror, setup.store) + "/";
        WriteSettings(settings, backups, mirror, setup.compressed);
        into.dataBytes.push_back(Bytes(setup.dataFile));
        // The other clients count only while the console serves; the copies for reference run
        // on this thread.
        into.stretches.push_back(load.Measure(true));
        const auto [backedUp, backupTime] =
            Request(console, client, test::BackupRequest(setup.store, name, u"bench"), cycles);
        // The drill runs as the console runs it after a scheduled backup: on a thread of its
        // own at background priority, while the console serves.
        std::atomic<bool> drilled{false};
        bool drillSound = false;
        double drillTime = 0;
        std::thread drill([&] {
            platform::LowerThreadPriority();
            const auto start = SteadyClock::now();
            const backup::DrillOutcome outcome = backup::RunDrill(site, setup.store, name);
            drillTime = std::chrono::duration<double>(SteadyClock::now() - start).count();
            drillSound = outcome.drilled && outcome.record.sound;
            drilled = true;
        });
        serveUntil([&] { return drilled.load(); });
        drill.join();
        const auto [restored, restoreTime] =
            Request(console, client, test::RestoreRequest(setup.store, name), cycles);
        load.Measure(false);
        if (backedUp != 1 || restored != 1 || !drillSound) {
            std::fprintf(stderr, "%s: backup %d, drill %s, restore %d\n", setup.title, backedUp,
                         drillSound ? "sound" : "not sound", restored);
            return false;
        }
        if (StartsWithCompressedMagic(storeFolder + base + ".bak") != setup.compressed) {
            std::fprintf(stderr, "%s: the backup is %s\n", setup.title,
                         setup.compressed ? "not compressed" : "compressed");
            return false;
        }
        // The backup job copies the pair to the mirror after its reply.
        const auto deadline = SteadyClock::now() + std::chrono::minutes(2);
        serveUntil([&] {
            return std::filesystem::exists(mirrorFolder + base + ".desc") ||
                   SteadyClock::now() > deadline;
        });
        if (!std::filesystem::exists(mirrorFolder + base + ".desc")) {
            std::fprintf(stderr, "%s: no mirror copy\n", setup.title);
            return false;
        }
        into.backup.push_back(backupTime);
        into.restore.push_back(restoreTime);
        into.drill.push_back(drillTime);
        into.backupBytes.push_back(Bytes(storeFolder + base + ".bak"));
        into.rootBytes.push_back(PairBytes(storeFolder + base));
        into.mirrorBytes.push_back(PairBytes(mirrorFolder + base));

        // The mirror copy of the pair once more, against cp + sync of the same pair; the
        // restore's pre-restore pair is copied first, unmeasured.
        backup::MirrorStore(site, setup.store);
        for (const char* extension : {".bak", ".desc"})
            std::filesystem::remove(mirrorFolder + base + extension);
        into.mirror.push_back(bench::TimeOf([&] {
            backup::MirrorStore(site, setup.store);
            return std::filesystem::exists(mirrorFolder + base + ".desc");
        }));
        into.pairCopy.push_back(bench::TimeOf([&] {
            return bench::RunsToSuccess(
                       {"cp", storeFolder + base + ".bak", storeFolder + base + ".desc", root}) &&
                   bench::RunsToSuccess({"sync", root + base + ".bak", root + base + ".desc"});
        }));
        // The next rounds start from the same folders.
        const std::string preRestore = platform::WideToUtf8(backup::kPreRestorePrefix);
        std::vector<std::filesystem::path> leftovers;
        for (const std::string& folder : {root, storeFolder, mirrorFolder}) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                const std::string file = entry.path().filename().string();
                if (file.starts_with(base + ".") || file.starts_with(preRestore))
                    leftovers.push_back(entry.path());
            }
        }
        for (const auto& file : leftovers) std::filesystem::remove(file);
        return true;
    };
    for (int round = 0; round < rounds; ++round) {
        storeCopyTimes.push_back(
            bench::TimeOf([&] { return bench::CopyAndSync(storeFile, root + "reference"); }));
        std::filesystem::remove(root + "reference");
        storeZstdTimes.push_back(
            bench::TimeOf([&] { return bench::CompressAndSync(storeFile, root + "reference"); }));
        storeZstdRatios.push_back(Bytes(root + "reference") / Bytes(storeFile));
        std::filesystem::remove(root + "reference");
        blobCopyTimes.push_back(
            bench::TimeOf([&] { return bench::CopyAndSync(blobFile, root + "reference"); }));
        std::filesystem::remove(root + "reference");
        for (std::size_t i = 0; i < setups.size(); ++i)
            if (!runSetup(setups[i], round, measured[i])) return 1;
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
    load.Stop();

    const Rounds& plain = measured[0];
    const Rounds& compressed = measured[1];
    const Rounds& blobs = measured[2];
    std::printf(
        "backup, drill and restore through the request path, with a mirror root: a %.1f MB "
        "store and %.1f MB of random blobs; median [min-max] of %d rounds\n",
        plain.dataBytes[0] / 1e6, blobs.dataBytes[0] / 1e6, rounds);
    std::printf("references\n");
    PrintSeconds("cp + sync of the store's data file", storeCopyTimes);
    PrintSeconds("zstd -1 -T2 + sync of the store's data file", storeZstdTimes);
    PrintSeconds("cp + sync of the random blobs' data file", blobCopyTimes);
    PrintRatio("zstd -1 -T2 of the store's data file / its size", storeZstdRatios);
    std::vector<double> p99s(setups.size());
    for (std::size_t i = 0; i < setups.size(); ++i) {
        const Rounds& run = measured[i];
        std::printf("%s\n", setups[i].title);
        PrintSeconds("request 17 to reply 18", run.backup);
        PrintSeconds("drill of the backup", run.drill);
        PrintSeconds("request 19 to reply 20", run.restore);
        PrintRatio("backup size / database size", Ratios(run.backupBytes, run.dataBytes));
        PrintRatio("drill / restore", Ratios(run.drill, run.restore));
        PrintRatio("mirror copy of the pair / cp + sync of the pair",
                   Ratios(run.mirror, run.pairCopy));
        std::size_t inFlight = 0;
        const std::vector<double> latencies = load.LatenciesOf(run.stretches, inFlight);
        p99s[i] = Percentile(latencies, 0.99);
        std::printf(
            "  replies to the other %zu clients meanwhile (%zu, %zu in flight at ends): p50 %.1f "
            "ms, p99 %.1f ms, max %.1f ms\n",
            kLoadClients, latencies.size() - inFlight, inFlight, Percentile(latencies, 0.5),
            p99s[i], Percentile(latencies, 1.0));
    }
    std::printf("  console cycles meanwhile: longest %.1f ms, latest start %.1f ms after due\n",
                cycles.longestMs, cycles.latestMs);
    std::printf("ratios, each of one round's figures\n");
    PrintRatio("plain: cp + sync / request 17 to reply 18", Ratios(storeCopyTimes, plain.backup),
               ">= 0.8");
    PrintRatio("plain: cp + sync / request 19 to reply 20", Ratios(storeCopyTimes, plain.restore),
               ">= 0.4");
    PrintRatio("compressed: backup size / database size",
               Ratios(compressed.backupBytes, compressed.dataBytes), "<= 0.3");
    PrintRatio("compressed: zstd -1 -T2 + sync / request 17 to reply 18",
               Ratios(storeZstdTimes, compressed.backup), ">= 0.7");
    PrintRatio("compressed: bytes written to the backup root / plain",
               Ratios(compressed.rootBytes, plain.rootBytes), "<= 0.3");
    PrintRatio("compressed: bytes written to the mirror / plain",
               Ratios(compressed.mirrorBytes, plain.mirrorBytes), "<= 0.3");
    PrintRatio("compressed: cp + sync / request 19 to reply 20",
               Ratios(storeCopyTimes, compressed.restore), ">= 0.4");
    PrintRatio("compressed: drill / drill of the plain backup",
               Ratios(compressed.drill, plain.drill), "<= 1.3");
    PrintRatio("random blobs: cp + sync / request 17 to reply 18",
               Ratios(blobCopyTimes, blobs.backup), ">= 0.8");
    PrintRatio("random blobs: backup size / database size",
               Ratios(blobs.backupBytes, blobs.dataBytes), "<= 1.01");
    std::printf("other clients' keep-alive p99 / %.0f ms, over all rounds\n", kLatencyGoalMs);
    for (std::size_t i = 0; i < setups.size(); ++i)
        std::printf("  %-58s %8.2f  goal <= 1.0\n", setups[i].title, p99s[i] / kLatencyGoalMs);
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
