/*
 * Turns the typed values of one entry into a 64-bit keyed hash. Add feeds each value as 64-bit
 * words, a type word first and then its content; Word mixes each of them into the four state
 * words, and Value finishes the hash on copies of that state. The order of the values matters, so
 * both sides of a comparison must add them in the same order and under the same key.
 */
#include "provider/EntryHash.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "ledgerhub/platform/Random.h"

namespace ledgerhub::provider {

namespace {

// The low byte of the word that opens a value. Text and blobs carry their length above it: three
// bytes of text open with 3 << 8 | 3, 0x303.
enum : std::uint64_t { kTagNull, kTagInteger, kTagReal, kTagText, kTagBlob };

void SipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

// The integer a real equals, when there is one.
bool WholeNumber(double real, std::int64_t& integer) {
    // Written so that NaN fails too. The upper bound is excluded because 2^63 does not fit the
    // integer, and casting it would be undefined. 2.5 truncates to 2 and is refused by the last
    // line; -0.0 passes as 0.
    if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) return false;
    integer = static_cast<std::int64_t>(real);
    return static_cast<double>(integer) == real;
}

}  // namespace

std::optional<HashKey> NewHashKey() {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::RandomBytes(bytes)) return std::nullopt;
    HashKey key;
    std::memcpy(&key.k0, bytes.data(), 8);
    std::memcpy(&key.k1, bytes.data() + 8, 8);
    return key;
}

CEntryHash::CEntryHash(const HashKey& key)
    : m_v0(key.k0 ^ 0x736F6D6570736575ULL),
      m_v1(key.k1 ^ 0x646F72616E646F6DULL),
      m_v2(key.k0 ^ 0x6C7967656E657261ULL),
      m_v3(key.k1 ^ 0x7465646279746573ULL) {}

// Each value starts with a word that says its type (and length), so no two lists of values
// make the same words.
void CEntryHash::Add(const KeyValue& value) {
    std::int64_t whole = 0;
    switch (value.type) {
        case SQLITE_INTEGER:
            Word(kTagInteger);
            Word(static_cast<std::uint64_t>(value.integer));
            break;
        case SQLITE_FLOAT:
            if (WholeNumber(value.real, whole)) {
                Word(kTagInteger);
                Word(static_cast<std::uint64_t>(whole));
            } else {
                Word(kTagReal);
                Word(std::bit_cast<std::uint64_t>(value.real));
            }
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
            Word(value.bytes.size() << 8 | (value.type == SQLITE_TEXT ? kTagText : kTagBlob));
            Bytes(value.bytes);
            break;
        default:
            Word(kTagNull);
            break;
    }
}

std::uint64_t CEntryHash::Value() const {
    std::uint64_t v0 = m_v0, v1 = m_v1, v2 = m_v2, v3 = m_v3;
    // Only the low five bits of the count survive the shift: three words are 24 bytes, so the top
    // byte is 0x18.
    const std::uint64_t last = m_words << 59;  // the message's length in bytes, times 2^56
    v3 ^= last;
    SipRound(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int round = 0; round < 3; ++round) SipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

void CEntryHash::Word(std::uint64_t word) {
    m_v3 ^= word;
    SipRound(m_v0, m_v1, m_v2, m_v3);
    m_v0 ^= word;
    ++m_words;
}

void CEntryHash::Bytes(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        std::uint64_t word = 0;
        // A short tail is padded with zero bytes; the length in the opening word keeps it apart
        // from a value that ends in real zeros.
        std::memcpy(&word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
        Word(word);
    }
}

}  // namespace ledgerhub::provider
