/*
 * Turns the bytes of one request frame into integers and texts. Every read goes through U16, which
 * does the bounds check for the others. Packed also moves the caller's index, so packed fields
 * must be read in frame order.
 */
#include "ledgerhub/net/FrameReader.h"

#include <algorithm>

#include "ledgerhub/net/TextCut.h"

namespace ledgerhub::net {

CFrameReader::CFrameReader(std::span<const std::uint8_t, kFrameBufferUnits * 2> buffer,
                           std::size_t lengthUnits)
    : m_buffer(buffer), m_lengthUnits(std::min(lengthUnits, kFrameBufferUnits)) {}

std::uint16_t CFrameReader::U16(std::size_t unit) const {
    if (unit >= kFrameBufferUnits) return 0;
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(m_buffer[unit * 2] | (m_buffer[unit * 2 + 1] << 8));
}

std::int32_t CFrameReader::I32(std::size_t unit) const {
    const std::uint32_t low = U16(unit);
    const std::uint32_t high = U16(unit + 1);
    return static_cast<std::int32_t>(low | (high << 16));
}

std::u16string CFrameReader::Slot(std::size_t unit, std::size_t units) const {
    std::u16string text;
    for (std::size_t i = unit; i < unit + units; ++i) {
        const char16_t value = U16(i);
        if (value == 0) break;
        text.push_back(value);
    }
    return text;
}

std::u16string CFrameReader::Packed(std::size_t& unit, std::size_t areaUnits) const {
    std::u16string text;
    while (unit < m_lengthUnits) {
        const char16_t value = U16(unit++);
        if (value == 0) break;
        text.push_back(value);
    }
    // Cut only after the loop: unit has then passed the whole text, so the next field starts
    // right.
    text.resize(CutText(text, areaUnits - 1).size());
    return text;
}

}  // namespace ledgerhub::net
