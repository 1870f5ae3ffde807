#pragma once
// SHA-256 (FIPS 180-4), the hash under the login password records. Written here so that the
// product carries no crypto library. An object hashes one message; use one per thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ledgerhub::provider {

using Sha256Digest = std::array<std::uint8_t, 32>;

class CSha256 {
public:
    static constexpr std::size_t kBlockSize = 64;

    CSha256();
    void Update(std::span<const std::uint8_t> data);
    // Ends the message; the object must not be updated afterwards.
    Sha256Digest Final();

    static Sha256Digest Hash(std::span<const std::uint8_t> data);

private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, kBlockSize> m_buffer{};
    std::size_t m_buffered = 0;
    std::uint64_t m_totalBytes = 0;
};

}  // namespace ledgerhub::provider
