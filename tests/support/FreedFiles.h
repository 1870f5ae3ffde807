#pragma once
// The provider frees the files of dropped and replaced databases on a thread of its own, under
// leftover names (".partial-*"): tests that look at a folder afterwards wait for them first.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace ledgerhub::test {

// Returns once the folder holds no such file, or after a minute.
inline void WaitForFreedFiles(const std::string& folder) {
    const auto freeing = [&] {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        return !error && std::any_of(begin(entries), end(entries), [](const auto& entry) {
            return entry.path().filename().string().starts_with(".partial-");
        });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (freeing() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace ledgerhub::test
