/*
 * Draws random bytes from the kernel and turns 16 of them into a GUID, which can then be laid out
 * as bytes or as text. NewGuid fills the integer fields high byte first while GuidBytes puts the
 * low byte first, so the byte form is not in the order drawn.
 */
#include "ledgerhub/platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ledgerhub::platform {

bool RandomBytes(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    // getrandom may deliver less than asked, so the loop goes on until the buffer is full; an
    // empty buffer succeeds at once.
    while (filled < buffer.size()) {
        const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

Guid NewGuid() {
    std::array<std::uint8_t, 16> bytes{};
    // A failed generator gives a GUID of zeros, the only sign of the failure.
    if (!RandomBytes(bytes)) return {};
    // A drawn 0xB7 becomes 0x47 here, and a 0xD3 in byte 8 becomes 0x93.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    Guid guid;
    guid.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid.data4.data(), bytes.data() + 8, 8);
    return guid;
}

std::array<std::uint8_t, 16> GuidBytes(const Guid& guid) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(guid.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<std::uint8_t>(guid.data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<std::uint8_t>(guid.data3 >> (8 * i));
    std::memcpy(bytes.data() + 8, guid.data4.data(), 8);
    return bytes;
}

std::u16string GuidText(const Guid& guid) {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1], guid.data4[2],
                  guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    // 32 digits, 4 hyphens and 2 braces make 38 characters; the ending zero is left out.
    return std::u16string(text, text + 38);
}

}  // namespace ledgerhub::platform
