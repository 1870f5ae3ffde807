// BACKUP DATABASE through the embedded provider's statement path, timed against `cp` of the
// same ~200 MB database file (and `cp` followed by `sync` of the copy, since the backup flushes
// its file to disk and cp does not). The page cache is warm for both; outputs are removed after
// each round. Usage: ledgerhub_backup_bench [megabytes] [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ledgerhub/platform/Process.h"
#include "bench/BenchRun.h"
#include "provider/Connection.h"
#include "provider/DatabaseLifecycle.h"
#include "provider/StatementRunner.h"

namespace {

using namespace ledgerhub;
using Clock = std::chrono::steady_clock;

constexpr const char* kDatabase = "VRN_Bench";

bool Run(provider::CConnection& connection, const std::string& statement) {
    const auto result = provider::RunStatement(connection, statement, {});
    if (!result.ok) std::fprintf(stderr, "failed: %s\n", result.error.c_str());
    return result.ok;
}

bool Program(const std::vector<std::string>& arguments) {
    const auto run = platform::RunProgram(arguments, std::chrono::minutes(10));
    return run && run->exitCode == 0;
}

// Seconds taken by one run of the step, which must succeed.
template <typename Step>
double Time(Step step) {
    const auto start = Clock::now();
    if (!step()) {
        std::fprintf(stderr, "a benchmark step failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int Bench(const std::string& root, double megabytes, int rounds) {
    std::filesystem::create_directories(root + "data");
    const provider::CDataFolder folder(root + "data/");
    std::string error;
    if (!provider::CreateStoreDatabase(folder, kDatabase, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string source = folder.DataFile(kDatabase);
    {
        auto store = provider::CConnection::Open(folder, kDatabase, {});
        if (!store) return 1;
        // Stock-in rows of a busy store, 200000 per transaction, until the file is big enough.
        while (std::filesystem::file_size(source) < megabytes * 1e6) {
            if (!Run(*store,
                     "with recursive n(i) as (select 1 union all select i + 1 from n "
                     "where i < 200000) insert into tblStockIn"
                     "(ProductID, InDate, Quantity, UnitPrice, Note) "
                     "select i % 997 + 1, date('2024-01-01', '+' || (i % 365) || ' days'), "
                     "i % 7 + 1, (i % 1000) / 10.0, hex(randomblob(48)) from n")) {
                return 1;
            }
        }
    }
    auto master = provider::CConnection::Open(folder, "master", {});
    if (!master) return 1;
    const double size = static_cast<double>(std::filesystem::file_size(source));
    const std::string target = root + "copy.bak";

    const auto backup = [&] {
        return Run(*master, "BACKUP DATABASE [" + std::string(kDatabase) + "] TO DISK = N'" +
                                target + "' WITH NOFORMAT, NOINIT, SKIP, NOREWIND, NOUNLOAD");
    };
    const auto copy = [&] { return Program({"cp", source, target}); };
    const auto copyAndSync = [&] {
        return Program({"cp", source, target}) && Program({"sync", target});
    };
    std::vector<double> backupTimes, copyTimes, syncedTimes;
    // One unmeasured round of each warms the page cache and the programs.
    for (int round = -1; round < rounds; ++round) {
        const double b = Time(backup);
        std::filesystem::remove(target);
        const double c = Time(copy);
        std::filesystem::remove(target);
        const double s = Time(copyAndSync);
        std::filesystem::remove(target);
        if (round < 0) continue;
        backupTimes.push_back(b);
        copyTimes.push_back(c);
        syncedTimes.push_back(s);
    }
    const double mb = size / 1e6;
    const double backupRate = mb / Median(backupTimes);
    const double copyRate = mb / Median(copyTimes);
    const double syncedRate = mb / Median(syncedTimes);
    std::printf("backup of a %.1f MB store database, median of %d rounds\n", mb, rounds);
    std::printf("  BACKUP through the provider  %8.1f MB/s\n", backupRate);
    std::printf("  cp                           %8.1f MB/s\n", copyRate);
    std::printf("  cp + sync of the copy        %8.1f MB/s\n", syncedRate);
    std::printf("  BACKUP / cp                  %8.2f   (goal: at least 0.70)\n",
                backupRate / copyRate);
    std::printf("  BACKUP / (cp + sync)         %8.2f\n", backupRate / syncedRate);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return ledgerhub::bench::RunBench(argc, argv, "ledgerhub-backup-bench-", 5, Bench);
}
