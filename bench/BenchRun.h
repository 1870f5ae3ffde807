#pragma once
// What every store benchmark does around its measurement: a fresh temporary folder, the store
// size and rounds from the command line, errors reported, the folder removed at the end.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace ledgerhub::bench
