#pragma once
// Reads the fields of one request out of the frame buffer. The buffer is zero beyond the frame,
// so a field past the end of a short frame reads as zero or as an empty text; no read leaves
// the buffer. A reader is used by the thread that owns the buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ledgerhub/net/Protocol.h"

namespace ledgerhub::net {

class CFrameReader {
public:
    CFrameReader(std::span<const std::uint8_t, kFrameBufferUnits * 2> buffer,
                 std::size_t lengthUnits);

    std::uint16_t U16(std::size_t unit) const;
    std::int32_t I32(std::size_t unit) const;
    // A slot of exactly `units` units: the text up to its zero unit, or all of it without one.
    std::u16string Slot(std::size_t unit, std::size_t units) const;
    // A zero-terminated text starting at `unit`, which is moved past the terminator. Without a
    // terminator the text ends at the frame's end; it is cut to what an area of `areaUnits`
    // (terminator included) holds.
    std::u16string Packed(std::size_t& unit, std::size_t areaUnits) const;

private:
    std::span<const std::uint8_t, kFrameBufferUnits * 2> m_buffer;
    std::size_t m_lengthUnits;
};

}  // namespace ledgerhub::net
