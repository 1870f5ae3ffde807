#pragma once
// What every store benchmark does around its measurement: a fresh temporary folder, the store
// size and rounds from the command line, errors reported, the folder removed at the end; and
// programs run for reference, steps timed, medians and percentiles taken.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/Random.h"

namespace ledgerhub::bench {

// bench(root with a trailing '/', megabytes, rounds) returns the program's exit code.
template <typename Bench>
int RunBench(int argc, char** argv, std::string_view folderPrefix, int defaultRounds, Bench bench) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 200.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : defaultRounds;
    std::array<std::uint8_t, 6> bytes{};
    platform::RandomBytes(bytes);
    std::string name(folderPrefix);
    for (const std::uint8_t byte : bytes) name += "0123456789abcdef"[byte % 16];
    const auto path = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path);
    int result = 1;
    try {
        result = bench(path.string() + "/", megabytes, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    return result;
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

// zstd -1 on two threads + sync of the compressed copy: what a compressed backup is measured
// against.
inline bool CompressAndSync(const std::string& source, const std::string& target) {
    return RunsToSuccess({"zstd", "-1", "-T2", "-q", "-f", source, "-o", target}) &&
           RunsToSuccess({"sync", target});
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

// The median of the values with the smallest and the largest.
struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread SpreadOf(const std::vector<double>& values) {
    if (values.empty()) return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {Median(values), *low, *high};
}

// The value below which `fraction` of the values lie (1.0: the largest); 0 for none.
inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

inline double Ms(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace ledgerhub::bench
