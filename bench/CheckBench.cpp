// DBCC CHECKDB through the embedded provider's statement path, timed against SQLite's
// integrity_check of the same ~150 MB store database (with the 256 MB cache that CHECKDB gave
// it before) and against `cp` + `sync` of the database file, which is what a restore of it
// costs at least. The page cache is warm for all three. Usage: ledgerhub_check_bench
// [megabytes] [rounds]

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "ledgerhub/platform/Process.h"
#include "provider/Connection.h"
#include "provider/DatabaseLifecycle.h"
#include "provider/SqliteHandle.h"
#include "provider/StatementRunner.h"

namespace {

using namespace ledgerhub;
using Clock = std::chrono::steady_clock;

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
    db.Exec("PRAGMA cache_size = -262144");
    provider::CSqliteStatement check(db.Get(), "PRAGMA integrity_check");
    return check.Step() == SQLITE_ROW && check.Text(0) == "ok";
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
        // Stock-in rows of a busy store, 200000 per transaction, until the file is big enough;
        // each row has its entry in ixStockInProduct.
        while (std::filesystem::file_size(source) < megabytes * 1e6) {
            const auto fill = provider::RunStatement(
                *store,
                "with recursive n(i) as (select 1 union all select i + 1 from n "
                "where i < 200000) insert into tblStockIn"
                "(ProductID, InDate, Quantity, UnitPrice, Note) "
                "select abs(random()) % 997 + 1, date('2024-01-01', '+' || (i % 365) || ' days'), "
                "i % 7 + 1, (i % 1000) / 10.0, hex(randomblob(48)) from n",
                {});
            if (!fill.ok) {
                std::fprintf(stderr, "%s\n", fill.error.c_str());
                return 1;
            }
        }
    }
    auto master = provider::CConnection::Open(folder, "master", {});
    if (!master) return 1;
    const std::string target = root + "copy.mdf";
    const auto checkdb = [&] {
        return RunToOk(*master, "DBCC CHECKDB ([" + std::string(kDatabase) + "]) WITH NO_INFOMSGS");
    };
    const auto integrityCheck = [&] { return IntegrityCheck(source); };
    const auto copyAndSync = [&] {
        return Program({"cp", source, target}) && Program({"sync", target});
    };
    std::vector<double> checkTimes, integrityTimes, copyTimes;
    // One unmeasured round of each warms the page cache and the programs.
    for (int round = -1; round < rounds; ++round) {
        const double c = Time(checkdb);
        const double i = Time(integrityCheck);
        const double s = Time(copyAndSync);
        std::filesystem::remove(target);
        if (round < 0) continue;
        checkTimes.push_back(c);
        integrityTimes.push_back(i);
        copyTimes.push_back(s);
        std::printf("  round %d: CHECKDB %.2f s, integrity_check %.2f s, cp + sync %.2f s\n",
                    round + 1, c, i, s);
    }
    const double check = Median(checkTimes);
    const double integrity = Median(integrityTimes);
    const double copy = Median(copyTimes);
    std::printf("check of a %.1f MB store database, median of %d rounds\n",
                static_cast<double>(std::filesystem::file_size(source)) / 1e6, rounds);
    std::printf("  DBCC CHECKDB through the provider  %7.2f s\n", check);
    std::printf("  PRAGMA integrity_check             %7.2f s\n", integrity);
    std::printf("  cp + sync of the file              %7.2f s\n", copy);
    std::printf("  CHECKDB / integrity_check          %7.2f\n", check / integrity);
    std::printf("  CHECKDB / (cp + sync)              %7.2f   (goal: about 1)\n", check / copy);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return ledgerhub::bench::RunBench(argc, argv, "ledgerhub-check-bench-", 3, Bench);
}
