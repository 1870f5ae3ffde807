/*
 * Writes a reply as little-endian 16-bit units at m_position, which counts units from the frame's
 * start. Start must come first, since the zeros it fills in serve later as padding and
 * terminators. Bytes comes last, because it stores the position reached as the frame's length. The
 * field writers clamp that position to the capacity, so an overlong body is cut.
 */
#include "ledgerhub/net/ReplyFrame.h"

#include <algorithm>

#include "ledgerhub/net/TextCut.h"

namespace ledgerhub::net {

namespace {

constexpr std::size_t kCapacityUnits = kBackupReplyUnits;

}  // namespace

void CReplyFrame::Start(std::uint16_t command) {
    m_buffer.fill(0);
    PutUnit(1, command);
    m_position = kHeaderUnits;
}

void CReplyFrame::PutU16(std::uint16_t value) {
    PutUnit(m_position, value);
    m_position = std::min(m_position + 1, kCapacityUnits);
}

void CReplyFrame::PutSlot(std::u16string_view text, std::size_t units) {
    const std::u16string_view kept = CutText(text, units);
    for (std::size_t i = 0; i < kept.size(); ++i) PutUnit(m_position + i, kept[i]);
    // Advances by the whole slot, not by the text: "AB" in a slot of 4 at position 2 fills units 2
    // and 3 and moves on to 6.
    m_position = std::min(m_position + units, kCapacityUnits);
}

void CReplyFrame::PutPacked(std::u16string_view text) { PutSlot(text, text.size() + 1); }

void CReplyFrame::PutCounted(std::u16string_view text) { PutSlot(text, text.size()); }

void CReplyFrame::PutBytes(std::span<const std::uint8_t> bytes) {
    const std::size_t start = m_position * 2;
    const std::size_t count = std::min(bytes.size(), m_buffer.size() - start);
    std::copy_n(bytes.begin(), count, m_buffer.begin() + static_cast<std::ptrdiff_t>(start));
    // Rounds up to whole units: 3 bytes take 2 units.
    m_position = std::min(m_position + (count + 1) / 2, kCapacityUnits);
}

std::span<const std::uint8_t> CReplyFrame::Bytes() {
    PutUnit(0, static_cast<std::uint16_t>(m_position));
    return std::span<const std::uint8_t>(m_buffer).first(m_position * 2);
}

void CReplyFrame::PutUnit(std::size_t unit, std::uint16_t value) {
    if (unit >= kCapacityUnits) return;
    m_buffer[unit * 2] = static_cast<std::uint8_t>(value & 0xFF);
    m_buffer[unit * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace ledgerhub::net
