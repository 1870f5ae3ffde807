#include "ledgerhub/db/Des.h"

// The low-level DES calls are the plainest reference; OpenSSL 3 marks them deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ledgerhub::db {
namespace {

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

DesKey KeyOf(const std::string& hex) {
    const auto bytes = Hex(hex);
    DesKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS 81 (the "Now is the time for all " example), the NIST SP 800-17 variable-plaintext,
// variable-key and S-box tables, and the widely used textbook example.
constexpr KnownAnswer kKnownAnswers[] = {
    {"0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
     "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    // The key's parity bits make no difference.
    {"123456799ABCDEF0", "0123456789ABCDEF", "85E813540F0AB405"},
};

TEST(DesTest, KnownAnswersBothWays) {
    for (const auto& known : kKnownAnswers) {
        SCOPED_TRACE(known.key);
        const CDes des(KeyOf(known.key));
        EXPECT_EQ(des.Encipher(Hex(known.plain)), Hex(known.cipher));
        EXPECT_EQ(des.Decipher(Hex(known.cipher)), Hex(known.plain));
    }
}

TEST(DesTest, MatchesOpenSslOnRandomKeysAndBlocks) {
    // Whole 192-byte sources as in the password file: each block enciphered by itself.
    std::mt19937_64 random(20240305);
    for (int trial = 0; trial < 500; ++trial) {
        DesKey key;
        std::vector<std::uint8_t> plain(192);
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
        for (auto& byte : plain) byte = static_cast<std::uint8_t>(random());

        DES_cblock opensslKey;
        std::copy(key.begin(), key.end(), std::begin(opensslKey));
        DES_key_schedule schedule;
        DES_set_key_unchecked(&opensslKey, &schedule);
        std::vector<std::uint8_t> expected(plain.size());
        for (std::size_t offset = 0; offset < plain.size(); offset += kDesBlockSize) {
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(plain.data() + offset),
                            reinterpret_cast<DES_cblock*>(expected.data() + offset), &schedule,
                            DES_ENCRYPT);
        }

        const CDes des(key);
        const std::vector<std::uint8_t> cipher = des.Encipher(plain);
        ASSERT_EQ(cipher, expected) << "trial " << trial;
        ASSERT_EQ(des.Decipher(cipher), plain) << "trial " << trial;
    }
}

TEST(DesTest, PartialBlocks) {
    const CDes des(KeyOf("0123456789ABCDEF"));
    const std::vector<std::uint8_t> plain = Hex("4E6F77206973207468");  // 9 bytes
    const std::vector<std::uint8_t> padded = Hex("4E6F7720697320746800000000000000");

    // Enciphering pads the last block with zeros.
    EXPECT_EQ(des.Encipher(plain), des.Encipher(padded));
    EXPECT_TRUE(des.Encipher({}).empty());
    // Deciphering refuses anything but whole blocks.
    for (std::size_t length : {1u, 7u, 9u, 15u})
        EXPECT_FALSE(des.Decipher(std::span(padded).first(length)).has_value()) << length;
    EXPECT_EQ(des.Decipher(std::vector<std::uint8_t>{}), std::vector<std::uint8_t>{});
}

}  // namespace
}  // namespace ledgerhub::db
