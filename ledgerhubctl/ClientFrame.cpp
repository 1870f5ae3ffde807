/*
 * Builds and reads frames as rows of 16-bit units, unit 0 being the length and unit 1 the command.
 * A request gathers its units in the order of the calls and gets its length in Bytes; a reply is
 * read through U16, which Slot and Packed also use and which checks the index against the frame's
 * end.
 */
#include "ledgerhubctl/ClientFrame.h"

#include <utility>

namespace ledgerhub::ctl {

// The 0 keeps the length's place.
CRequestFrame::CRequestFrame(std::uint16_t command) : m_units{0, command} {}

CRequestFrame& CRequestFrame::U16(std::uint16_t value) {
    m_units.push_back(value);
    return *this;
}

CRequestFrame& CRequestFrame::Slot(std::u16string_view text, std::size_t units) {
    for (std::size_t i = 0; i < units; ++i) m_units.push_back(i < text.size() ? text[i] : 0);
    return *this;
}

CRequestFrame& CRequestFrame::Packed(std::u16string_view text) {
    m_units.insert(m_units.end(), text.begin(), text.end());
    m_units.push_back(0);
    return *this;
}

std::vector<std::uint8_t> CRequestFrame::Bytes() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(m_units.size() * 2);
    for (std::size_t i = 0; i < m_units.size(); ++i) {
        // The total is known only now: a command and one U16 make 3 units, so the bytes start 03
        // 00.
        const std::uint16_t unit = i == 0 ? static_cast<std::uint16_t>(m_units.size()) : m_units[i];
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

CReceivedFrame::CReceivedFrame(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

std::uint16_t CReceivedFrame::U16(std::size_t unit) const {
    if (unit >= LengthUnits()) return 0;
    return static_cast<std::uint16_t>(m_bytes[unit * 2] | (m_bytes[unit * 2 + 1] << 8));
}

std::u16string CReceivedFrame::Slot(std::size_t unit, std::size_t units) const {
    std::u16string text;
    for (std::size_t i = unit; i < unit + units && i < LengthUnits(); ++i) {
        const char16_t value = U16(i);
        if (value == 0) break;
        text.push_back(value);
    }
    return text;
}

std::u16string CReceivedFrame::Packed(std::size_t& unit) const {
    std::u16string text;
    while (unit < LengthUnits()) {
        // The position moves past the terminator as well, so the next Packed call begins at the
        // following text.
        const char16_t value = U16(unit++);
        if (value == 0) break;
        text.push_back(value);
    }
    return text;
}

}  // namespace ledgerhub::ctl
