// Feeds one fuzz target every input of its seed corpus, as libFuzzer would; the sanitizer
// build turns a fault into a failure.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzSeeds, EverySeedRunsWithoutFault) {
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LEDGERHUB_SEED_FOLDER)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 0u) << "no seeds for " LEDGERHUB_FUZZ_TARGET;
}

}  // namespace
