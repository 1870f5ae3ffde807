#pragma once
// Login passwords as the catalogue keeps them: a random salt and a PBKDF2 hash, never the
// password. Safe to call from any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ledgerhub::provider {

inline constexpr std::uint32_t kPasswordIterations = 20000;
inline constexpr std::size_t kPasswordSaltBytes = 16;
inline constexpr std::size_t kPasswordHashBytes = 32;

struct PasswordRecord {
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
    std::uint32_t iterations = kPasswordIterations;
};

// nullopt only when no random salt can be had.
std::optional<PasswordRecord> MakePasswordRecord(std::string_view password);

// Compares in constant time, so the time taken tells nothing about how much of a guess matched.
bool PasswordMatches(const PasswordRecord& record, std::string_view password);

}  // namespace ledgerhub::provider
