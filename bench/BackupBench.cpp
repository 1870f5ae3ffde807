// BACKUP DATABASE through the embedded provider's statement path, timed against `cp` of the
// same ~200 MB database file (and `cp` followed by `sync` of the copy, since the backup flushes
// its file to disk and cp does not). The page cache is warm for both; outputs are removed after
// each round. Usage: ledgerhub_backup_bench [megabytes] [rounds]

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "bench/BenchStore.h"
#include "provider/Connection.h"
#include "provider/StatementRunner.h"

namespace {

using namespace ledgerhub;

constexpr const char* kDatabase = "VRN_Bench";

bool Run(provider::CConnection& connection, const std::string& statement) {
    const auto result = provider::RunStatement(connection, statement, {});
    if (!result.ok) std::fprintf(stderr, "failed: %s\n", result.error.c_str());
    return result.ok;
}

int Bench(const std::string& root, double megabytes, int rounds) {
    const std::string source = bench::MakeStore(root, kDatabase, megabytes);
    if (source.empty()) return 1;
    auto master = provider::CConnection::Open(provider::CDataFolder(root + "data/"), "master", {});
    if (!master) return 1;
    const double size = static_cast<double>(std::filesystem::file_size(source));
    const std::string target = root + "copy.bak";

    const auto backup = [&] {
        return Run(*master, "BACKUP DATABASE [" + std::string(kDatabase) + "] TO DISK = N'" +
                                target + "' WITH NOFORMAT, NOINIT, SKIP, NOREWIND, NOUNLOAD");
    };
    const auto copy = [&] { return bench::RunsToSuccess({"cp", source, target}); };
    const auto copyAndSync = [&] { return bench::CopyAndSync(source, target); };
    std::vector<double> backupTimes, copyTimes, syncedTimes;
    // One unmeasured round of each warms the page cache and the programs.
    for (int round = -1; round < rounds; ++round) {
        const double b = bench::TimeOf(backup);
        std::filesystem::remove(target);
        const double c = bench::TimeOf(copy);
        std::filesystem::remove(target);
        const double s = bench::TimeOf(copyAndSync);
        std::filesystem::remove(target);
        if (round < 0) continue;
        backupTimes.push_back(b);
        copyTimes.push_back(c);
        syncedTimes.push_back(s);
    }
    const double mb = size / 1e6;
    const double backupRate = mb / bench::Median(backupTimes);
    const double copyRate = mb / bench::Median(copyTimes);
    const double syncedRate = mb / bench::Median(syncedTimes);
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
