#pragma once
// HMAC-SHA256 (RFC 2104) and PBKDF2-HMAC-SHA256 (RFC 8018): the slow salted hash that keeps
// login passwords out of the catalogue. Safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "provider/Sha256.h"

namespace ledgerhub::provider {

Sha256Digest HmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

std::vector<std::uint8_t> Pbkdf2HmacSha256(std::span<const std::uint8_t> password,
                                           std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t length);

}  // namespace ledgerhub::provider
