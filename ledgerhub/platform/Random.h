#pragma once
// Random bytes and GUIDs from the kernel's generator. Safe to call from any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace ledgerhub::platform {

// Fills the buffer; false only when the kernel's generator cannot be read.
bool RandomBytes(std::span<std::uint8_t> buffer);

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

// A random (version 4) GUID.
Guid NewGuid();

// The GUID's 16 bytes in memory order: data1, data2 and data3 little-endian, then data4.
std::array<std::uint8_t, 16> GuidBytes(const Guid& guid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::u16string GuidText(const Guid& guid);

}  // namespace ledgerhub::platform
