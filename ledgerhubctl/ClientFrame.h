#pragma once
// The store clients' frames as a client sees them: requests built field by field and replies
// read field by field. A frame is a little-endian 16-bit length in 16-bit units (header
// included), a 16-bit command and a body; texts are UTF-16LE. No state beyond one frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ledgerhub::ctl {

class CRequestFrame {
public:
    explicit CRequestFrame(std::uint16_t command);
    CRequestFrame& U16(std::uint16_t value);
    // Exactly `units` units: the text and zeros after it. Callers check that the text fits.
    CRequestFrame& Slot(std::u16string_view text, std::size_t units);
    // The text and its terminator.
    CRequestFrame& Packed(std::u16string_view text);
    // The frame with its length set.
    std::vector<std::uint8_t> Bytes() const;

private:
    std::vector<std::uint16_t> m_units;
};

class CReceivedFrame {
public:
    // The bytes of one whole frame, header included.
    explicit CReceivedFrame(std::vector<std::uint8_t> bytes);

    std::uint16_t Command() const { return U16(1); }
    std::size_t LengthUnits() const { return m_bytes.size() / 2; }
    // 0 beyond the frame.
    std::uint16_t U16(std::size_t unit) const;
    // A slot of `units` units: up to its zero unit, or all of it; cut at the frame's end.
    std::u16string Slot(std::size_t unit, std::size_t units) const;
    // A zero-terminated text (or one running to the frame's end); `unit` moves past it.
    std::u16string Packed(std::size_t& unit) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace ledgerhub::ctl
