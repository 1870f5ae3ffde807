// The provider's own SHA-256 and PBKDF2 against OpenSSL's, and the password records built on
// them.

#include "provider/Pbkdf2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>

#include "provider/PasswordHash.h"

namespace ledgerhub::provider {
namespace {

// The span points into the string's own storage, so it is valid only while that string lives and
// is not resized. The callers here pass named strings.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Pbkdf2Test, Sha256MatchesOpenSsl) {
    // The lengths sit around SHA-256's padding edges. A final block holds 64 bytes, 9 of them
    // taken by the 0x80 marker and the 8-byte length, so 55 still fits one block and 56 spills
    // into a second. 119 is 64 + 55, the same edge one block later.
    for (const std::size_t length : {0, 1, 3, 55, 56, 63, 64, 65, 119, 128, 1000, 100000}) {
        std::string message(length, '\0');
        // 31 is odd, so the byte pattern repeats only after 256 bytes and neighbouring 64-byte
        // blocks differ. Skipped or swapped blocks therefore change the digest.
        for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<char>(i * 31 + 7);
        Sha256Digest expected;
        SHA256(Bytes(message).data(), length, expected.data());
        EXPECT_EQ(CSha256::Hash(Bytes(message)), expected) << length;
        // Fed in uneven pieces.
        CSha256 pieces;
        // 37 does not divide 64, so Update has to carry a part-filled block between calls: the
        // second piece completes the block with 27 bytes and leaves 10 over. For length 0 the loop
        // does not run and Final is called without any Update.
        for (std::size_t offset = 0; offset < length; offset += 37) {
            pieces.Update(
                Bytes(message).subspan(offset, std::min<std::size_t>(37, length - offset)));
        }
        EXPECT_EQ(pieces.Final(), expected) << length;
    }
}

TEST(Pbkdf2Test, Pbkdf2MatchesOpenSsl) {
    struct Case {
        std::string password;
        std::string salt;
        std::uint32_t iterations;
        std::size_t length;
    };
    // SHA-256 yields 32 bytes per derived block, so 20 cuts the first block short, 64 takes two
    // whole ones and 80 takes half of a third. The 100-byte password exceeds HMAC's 64-byte block.
    const Case cases[] = {
        {"password", "salt", 1, 32},
        {"password", "salt", 4096, 32},
        {"", "salt", 2, 20},
        {"店铺密码", std::string(16, '\x9c'), 100, 64},
        {std::string(100, 'k'), "long key is hashed first", 10, 80},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> expected(c.length);
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()),
                                    Bytes(c.salt).data(), static_cast<int>(c.salt.size()),
                                    static_cast<int>(c.iterations), EVP_sha256(),
                                    static_cast<int>(c.length), expected.data()),
                  1);
        EXPECT_EQ(Pbkdf2HmacSha256(Bytes(c.password), Bytes(c.salt), c.iterations, c.length),
                  expected)
            << c.password.size() << " " << c.iterations;
    }
}

TEST(Pbkdf2Test, PasswordRecordsAreSaltedAndMatchOnlyTheirPassword) {
    const auto first = MakePasswordRecord("Secret-1");
    const auto second = MakePasswordRecord("Secret-1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->salt.size(), kPasswordSaltBytes);
    EXPECT_NE(first->salt, second->salt);
    EXPECT_NE(first->hash, second->hash);
    EXPECT_TRUE(PasswordMatches(*first, "Secret-1"));
    EXPECT_FALSE(PasswordMatches(*first, "Secret-2"));
    EXPECT_FALSE(PasswordMatches(*first, ""));
    // The copy keeps its salt but its hash is one byte short, so comparing just the common prefix
    // would wrongly accept the right password.
    PasswordRecord damaged = *first;
    damaged.hash.pop_back();
    EXPECT_FALSE(PasswordMatches(damaged, "Secret-1"));
}

}  // namespace
}  // namespace ledgerhub::provider
