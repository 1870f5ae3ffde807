#pragma once
// Builds one reply frame in a zeroed buffer: the command, then the body field by field; Bytes()
// sets the length to the units written. Writes stop at the buffer's end. One builder belongs to
// one thread (the console's, inside CCommandHandler).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ledgerhub/net/Protocol.h"

namespace ledgerhub::net {

class CReplyFrame {
public:
    // Clears the buffer and starts a frame of this command with an empty body.
    void Start(std::uint16_t command);
    void PutU16(std::uint16_t value);
    // A slot of `units` units: the text (cut to the slot) and zeros after it.
    void PutSlot(std::u16string_view text, std::size_t units);
    // The text and its terminator.
    void PutPacked(std::u16string_view text);
    // The text without terminator.
    void PutCounted(std::u16string_view text);
    // Raw bytes; an odd count is padded with a zero byte.
    void PutBytes(std::span<const std::uint8_t> bytes);

    std::size_t LengthUnits() const { return m_position; }
    std::span<const std::uint8_t> Bytes();

private:
    void PutUnit(std::size_t unit, std::uint16_t value);

    std::array<std::uint8_t, kBackupReplyUnits * 2> m_buffer{};
    std::size_t m_position = 0;
};

}  // namespace ledgerhub::net
