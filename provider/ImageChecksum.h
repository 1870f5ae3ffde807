#pragma once
// The checksum a backup file carries after its database pages, so that verifying a backup is
// one sequential read instead of a walk through its b-trees, and any changed byte is found,
// not only broken structure. SQLite ignores bytes past the page count its header records, so
// the file stays an ordinary database. One object checks or makes one image, on one thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ledgerhub::provider {

// A 64-bit hash in four lanes over 32-byte blocks: fast enough to cost little beside the copy.
class CImageChecksum {
public:
    static constexpr std::size_t kBlockBytes = 32;

    CImageChecksum();
    // Database pages come in whole blocks; false (and nothing hashed) for a ragged piece.
    bool Update(std::span<const std::uint8_t> data);
    std::uint64_t Value() const;

private:
    std::array<std::uint64_t, 4> m_lanes;
    std::uint64_t m_bytes = 0;
};

inline constexpr std::size_t kImageTrailerBytes = 24;
using ImageTrailer = std::array<std::uint8_t, kImageTrailerBytes>;

// Magic, the image's length and its checksum, to be written right after the image.
ImageTrailer MakeImageTrailer(std::uint64_t imageBytes, std::uint64_t checksum);
// The checksum the trailer records for an image of imageBytes; none when it is no trailer of
// such an image.
std::optional<std::uint64_t> ReadImageTrailer(std::span<const std::uint8_t> trailer,
                                              std::uint64_t imageBytes);

}  // namespace ledgerhub::provider
