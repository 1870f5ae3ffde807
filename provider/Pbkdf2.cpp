/*
 * Computes HMAC-SHA256 and, on top of it, PBKDF2 output of any requested length. The key is
 * absorbed once into two saved hash states, and each Mac works on copies of them. The derivation
 * chains Mac calls, XORs their results into 32-byte blocks and joins the blocks.
 */
#include "provider/Pbkdf2.h"

#include <algorithm>

namespace ledgerhub::provider {

namespace {

// The hash states after the inner and outer key pads; PBKDF2 copies them for every round
// instead of hashing the pads again.
class CHmacKey {
public:
    explicit CHmacKey(std::span<const std::uint8_t> key) {
        std::array<std::uint8_t, CSha256::kBlockSize> block{};
        // A key over 64 bytes is replaced by its 32-byte digest; a shorter one keeps the block's
        // trailing zeros.
        if (key.size() > block.size()) {
            const Sha256Digest digest = CSha256::Hash(key);
            std::copy(digest.begin(), digest.end(), block.begin());
        } else {
            std::copy(key.begin(), key.end(), block.begin());
        }
        std::array<std::uint8_t, CSha256::kBlockSize> pad;
        for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x36;
        m_inner.Update(pad);
        for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = block[i] ^ 0x5c;
        m_outer.Update(pad);
    }

    Sha256Digest Mac(std::span<const std::uint8_t> data) const {
        // Copied, because Update and Final would otherwise spoil the state for the next Mac.
        CSha256 inner = m_inner;
        inner.Update(data);
        const Sha256Digest innerDigest = inner.Final();
        CSha256 outer = m_outer;
        outer.Update(innerDigest);
        return outer.Final();
    }

private:
    CSha256 m_inner;
    CSha256 m_outer;
};

}  // namespace

Sha256Digest HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    return CHmacKey(key).Mac(data);
}

std::vector<std::uint8_t> Pbkdf2HmacSha256(std::span<const std::uint8_t> password,
                                           std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t length) {
    const CHmacKey key(password);
    std::vector<std::uint8_t> result;
    result.reserve(length);
    std::vector<std::uint8_t> saltAndIndex(salt.begin(), salt.end());
    saltAndIndex.resize(salt.size() + 4);
    // Blocks count from 1, and the index follows the salt in big-endian order: block 1 appends 00
    // 00 00 01.
    for (std::uint32_t blockIndex = 1; result.size() < length; ++blockIndex) {
        for (int i = 0; i < 4; ++i) {
            saltAndIndex[salt.size() + i] = static_cast<std::uint8_t>(blockIndex >> (24 - 8 * i));
        }
        Sha256Digest u = key.Mac(saltAndIndex);
        Sha256Digest block = u;
        // Starts at 1 because the Mac over the salt was the first iteration; a count of 0
        // therefore gives the same result as 1.
        for (std::uint32_t round = 1; round < iterations; ++round) {
            u = key.Mac(u);
            for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= u[i];
        }
        // The last block is cut: for length 40, the second block gives 8 bytes.
        const std::size_t take = std::min(block.size(), length - result.size());
        result.insert(result.end(), block.begin(), block.begin() + take);
    }
    return result;
}

}  // namespace ledgerhub::provider
