#pragma once
// What the provider's benchmarks share: a store database of a given size made through the
// provider's statement path, programs run for reference, steps timed and medians taken.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ledgerhub/platform/Process.h"
#include "provider/Connection.h"
#include "provider/DatabaseLifecycle.h"
#include "provider/StatementRunner.h"

namespace ledgerhub::bench {

// A store database named `database` of at least `megabytes` in the data folder root + "data/":
// stock-in rows of a busy store, 200000 per transaction, each with its entry in
// ixStockInProduct. Its data file, or empty (the reason printed) when it could not be made.
inline std::string MakeStore(const std::string& root, const std::string& database,
                             double megabytes) {
    std::filesystem::create_directories(root + "data");
    const provider::CDataFolder folder(root + "data/");
    std::string error;
    if (!provider::CreateStoreDatabase(folder, database, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    const std::string file = folder.DataFile(database);
    auto store = provider::CConnection::Open(folder, database, {});
    if (!store) return {};
    while (std::filesystem::file_size(file) < megabytes * 1e6) {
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
            return {};
        }
    }
    return file;
}

// True when the program ran and exited with 0.
inline bool RunsToSuccess(const std::vector<std::string>& arguments) {
    const auto run = platform::RunProgram(arguments, std::chrono::minutes(10));
    return run && run->exitCode == 0;
}

// cp + sync of the file: what the benchmarks measure against.
inline bool CopyAndSync(const std::string& source, const std::string& target) {
    return RunsToSuccess({"cp", source, target}) && RunsToSuccess({"sync", target});
}

// Seconds taken by one run of the step, which must succeed: the benchmark ends otherwise.
template <typename Step>
double TimeOf(Step step) {
    const auto start = std::chrono::steady_clock::now();
    if (!step()) {
        std::fprintf(stderr, "a benchmark step failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace ledgerhub::bench
