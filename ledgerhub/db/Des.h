#pragma once
// DES (FIPS 46-3) in ECB mode: the cipher of the password file. Store clients decipher that file
// themselves, so the cipher cannot change; it keeps the password out of plain sight, no more.
// A CDes holds only its key schedule: safe to use from any thread once made.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ledgerhub::db {

inline constexpr std::size_t kDesBlockSize = 8;
using DesKey = std::array<std::uint8_t, 8>;

class CDes {
public:
    // The lowest bit of each key byte is a parity bit that DES ignores.
    explicit CDes(const DesKey& key);

    // Any length: a last partial block is padded with zero bytes, so the result is always whole
    // blocks.
    std::vector<std::uint8_t> Encipher(std::span<const std::uint8_t> plain) const;
    // nullopt when the length is not a whole number of blocks.
    std::optional<std::vector<std::uint8_t>> Decipher(std::span<const std::uint8_t> cipher) const;

private:
    // A block as a number whose most significant bit is bit 1 of the block.
    std::uint64_t Crypt(std::uint64_t block, bool decipher) const;

    std::array<std::uint64_t, 16> m_subkeys{};  // 48 bits each
};

}  // namespace ledgerhub::db
