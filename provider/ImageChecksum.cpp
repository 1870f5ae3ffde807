/*
 * Computes a 64-bit checksum over an image fed in pieces, and packs it into or reads it from a
 * 24-byte trailer. Update advances four lanes, Value folds them into one number without changing
 * them, and the trailer functions store that number beside the image's length. The pieces must
 * arrive in file order, but where they are cut, at multiples of 32 bytes, does not change the
 * result.
 */
#include "provider/ImageChecksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ledgerhub::provider {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::array<std::uint8_t, 8> kMagic = {'L', 'H', 'B', 'A', 'K', 'S', 'U', 'M'};

// Little-endian whatever the host, so a backup checks on any machine.
std::uint64_t Load64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return std::endian::native == std::endian::little ? value : __builtin_bswap64(value);
}

void Store64(std::uint8_t* bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
    return std::rotl(lane + input * kPrime2, 31) * kPrime1;
}

}  // namespace

CImageChecksum::CImageChecksum() : m_lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

bool CImageChecksum::Update(std::span<const std::uint8_t> data) {
    // Tested before any lane moves, so a refused piece leaves the state as it was. A 4096-byte
    // page is 128 blocks; an empty piece is accepted and changes nothing.
    if (data.size() % kBlockBytes != 0) return false;
    // Four independent chains in registers: the multiplies of one block overlap.
    std::uint64_t a = m_lanes[0], b = m_lanes[1], c = m_lanes[2], d = m_lanes[3];
    for (const std::uint8_t* block = data.data(); block != data.data() + data.size();
         block += kBlockBytes) {
        a = Round(a, Load64(block));
        b = Round(b, Load64(block + 8));
        c = Round(c, Load64(block + 16));
        d = Round(d, Load64(block + 24));
    }
    m_lanes = {a, b, c, d};
    m_bytes += data.size();
    return true;
}

std::uint64_t CImageChecksum::Value() const {
    std::uint64_t value = std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) +
                          std::rotl(m_lanes[2], 12) + std::rotl(m_lanes[3], 18);
    for (const std::uint64_t lane : m_lanes) value = (value ^ Round(0, lane)) * kPrime1 + kPrime4;
    // The length goes in before the final shifts and multiplies, so that they spread it over the
    // whole result.
    value += m_bytes;
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    value *= kPrime3;
    return value ^ (value >> 32);
}

ImageTrailer MakeImageTrailer(std::uint64_t imageBytes, std::uint64_t checksum) {
    ImageTrailer trailer{};
    std::copy(kMagic.begin(), kMagic.end(), trailer.begin());
    Store64(trailer.data() + 8, imageBytes);
    Store64(trailer.data() + 16, checksum);
    return trailer;
}

std::optional<std::uint64_t> ReadImageTrailer(std::span<const std::uint8_t> trailer,
                                              std::uint64_t imageBytes) {
    // The size is tested first, since the reads below need all 24 bytes. The magic lies at 0, the
    // image length at 8 and the checksum at 16; a trailer made for an image of another length is
    // refused.
    if (trailer.size() != kImageTrailerBytes ||
        !std::equal(kMagic.begin(), kMagic.end(), trailer.begin()) ||
        Load64(trailer.data() + 8) != imageBytes)
        return std::nullopt;
    return Load64(trailer.data() + 16);
}

}  // namespace ledgerhub::provider
