// DBCC CHECKDB through the embedded provider's statement path, timed against SQLite's
// integrity_check of the same ~150 MB store database, tuned as well as it goes (a cache larger
// than the file, the whole file mapped), and against `cp` + `sync` of the database file, which
// is what a restore of it costs at least. The page cache is warm for all three. Usage:
// ledgerhub_check_bench [megabytes] [rounds]

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "bench/BenchStore.h"
#include "provider/Connection.h"
#include "provider/SqliteHandle.h"
#include "provider/StatementRunner.h"

namespace {

using namespace ledgerhub;

constexpr const char* kDatabase = "VRN_Bench";

// The statement's first value, which must be "ok".
bool RunToOk(provider::CConnection& connection, const std::string& statement) {
    std::string answer;
    const auto result = provider::RunStatement(connection, statement, [&](sqlite3_stmt* row) {
        answer = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
        return false;
    });
    if (!result.ok || answer != "ok") {
        std::fprintf(stderr, "%s: %s%s\n", statement.c_str(), result.error.c_str(), answer.c_str());
        return false;
    }
    return true;
}

bool IntegrityCheck(const std::string& file) {
    provider::CSqliteDb db;
    if (!db.Open(file, provider::OpenMode::ReadWrite, {})) return false;
    const std::string tuning = "PRAGMA cache_size = -1048576; PRAGMA mmap_size = " +
                               std::to_string(std::filesystem::file_size(file));
    if (!db.Exec(tuning.c_str())) return false;
    provider::CSqliteStatement check(db.Get(), "PRAGMA integrity_check");
    return check.Step() == SQLITE_ROW && check.Text(0) == "ok";
}

int Bench(const std::string& root, double megabytes, int rounds) {
    const std::string source = bench::MakeStore(root, kDatabase, megabytes);
    if (source.empty()) return 1;
    auto master = provider::CConnection::Open(provider::CDataFolder(root + "data/"), "master", {});
    if (!master) return 1;
    const std::string target = root + "copy.mdf";
    const auto checkdb = [&] {
        return RunToOk(*master, "DBCC CHECKDB ([" + std::string(kDatabase) + "]) WITH NO_INFOMSGS");
    };
    const auto integrityCheck = [&] { return IntegrityCheck(source); };
    const auto copyAndSync = [&] { return bench::CopyAndSync(source, target); };
    std::vector<double> checkTimes, integrityTimes, copyTimes;
    // One unmeasured round of each warms the page cache and the programs.
    for (int round = -1; round < rounds; ++round) {
        const double c = bench::TimeOf(checkdb);
        const double i = bench::TimeOf(integrityCheck);
        const double s = bench::TimeOf(copyAndSync);
        std::filesystem::remove(target);
        if (round < 0) continue;
        checkTimes.push_back(c);
        integrityTimes.push_back(i);
        copyTimes.push_back(s);
        std::printf("  round %d: CHECKDB %.2f s, integrity_check %.2f s, cp + sync %.2f s\n",
                    round + 1, c, i, s);
    }
    const double check = bench::Median(checkTimes);
    const double integrity = bench::Median(integrityTimes);
    const double copy = bench::Median(copyTimes);
    std::printf("check of a %.1f MB store database, median of %d rounds\n",
                static_cast<double>(std::filesystem::file_size(source)) / 1e6, rounds);
    std::printf("  DBCC CHECKDB through the provider  %7.2f s\n", check);
    std::printf("  PRAGMA integrity_check, tuned      %7.2f s\n", integrity);
    std::printf("  cp + sync of the file              %7.2f s\n", copy);
    std::printf("  CHECKDB / integrity_check          %7.2f   (goal: at most 0.5)\n",
                check / integrity);
    std::printf("  CHECKDB / (cp + sync)              %7.2f   (goal: about 1)\n", check / copy);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return ledgerhub::bench::RunBench(argc, argv, "ledgerhub-check-bench-", 3, Bench);
}
