#include "ledgerhub/db/PasswordStore.h"

#include "ledgerhub/db/Des.h"
#include "ledgerhub/platform/FileSystem.h"
#include "tests/support/TempFolder.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ledgerhub::db {
namespace {

class PasswordStoreTest : public ::testing::Test {
protected:
    PasswordFileBytes ReadFile() const {
        PasswordFileBytes bytes{};
        EXPECT_TRUE(m_store.ReadPasswordFile(bytes));
        return bytes;
    }

    void WriteFile(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_TRUE(platform::ReplaceFileAtomically(m_store.FilePath(), bytes));
    }

    std::string Password() const {
        std::string password;
        EXPECT_TRUE(m_store.ReadPassword(password));
        return password;
    }

    test::CTempFolder m_folder;
    CPasswordStore m_store{m_folder.Path()};
};

// The password as a client derives it, with a DES of its own.
std::string ClientPassword(const PasswordFileBytes& file) {
    DES_cblock key;
    std::copy_n(file.begin() + 200, 8, std::begin(key));
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    std::string password;
    for (std::size_t offset = 0; offset < 192; offset += 8) {
        DES_cblock cipher;
        DES_cblock plain;
        std::copy_n(file.begin() + offset, 8, std::begin(cipher));
        DES_ecb_encrypt(&cipher, &plain, &schedule, DES_DECRYPT);
        for (std::uint8_t byte : plain)
            if (IsSafeChar(byte) && password.size() < 32)
                password.push_back(static_cast<char>(byte));
    }
    return password;
}

TEST(IsSafeCharTest, EightyFivePrintableBytesWithoutQuotesOrSeparators) {
    int safe = 0;
    for (int byte = 0; byte < 256; ++byte) safe += IsSafeChar(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(safe, 85);
    for (char c : std::string(" ,.\"'\\/:=`\x7f\x1f"))
        EXPECT_FALSE(IsSafeChar(static_cast<std::uint8_t>(c))) << int(c);
    for (char c : std::string("!~09AZaz;-_@#$%&*()[]{}<>?|+^"))
        EXPECT_TRUE(IsSafeChar(static_cast<std::uint8_t>(c))) << c;
    EXPECT_FALSE(IsSafeChar(0x80));
}

TEST_F(PasswordStoreTest, AWrittenFileHasTheLayoutClientsRead) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes file = ReadFile();
    EXPECT_EQ(platform::ReadWholeFile(m_store.FilePath(), 1000)->size(), 256u);
    EXPECT_TRUE(std::all_of(file.begin() + 192, file.begin() + 200, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(file.begin() + 216, file.end(), [](auto b) { return b == 0; }));

    const std::string password = Password();
    ASSERT_EQ(password.size(), 32u);
    EXPECT_TRUE(std::all_of(password.begin(), password.end(),
                            [](char c) { return IsSafeChar(static_cast<std::uint8_t>(c)); }));
    EXPECT_EQ(ClientPassword(file), password);
}

TEST_F(PasswordStoreTest, IsReplacedWholeAndOwnerOnly) {
    WriteFile(std::vector<std::uint8_t>(256, 0x41));
    ASSERT_EQ(platform::FileMode(m_store.FilePath()), 0644u);
    ASSERT_TRUE(m_store.WritePasswordFile());
    EXPECT_EQ(platform::FileMode(m_store.FilePath()), 0600u);
    EXPECT_EQ(platform::ListFolder(m_folder.Path(), "*"),
              std::vector<std::string>{kPasswordFileName});
}

TEST_F(PasswordStoreTest, EveryWriteMakesANewKeyAndPassword) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes first = ReadFile();
    const std::string firstPassword = Password();
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes second = ReadFile();
    EXPECT_FALSE(std::equal(first.begin() + 200, first.begin() + 208, second.begin() + 200));
    EXPECT_NE(Password(), firstPassword);
}

TEST_F(PasswordStoreTest, OnlyAWholeFileIsHandedOut) {
    struct Case {
        const char* name;
        std::size_t size;  // SIZE_MAX: no file
        bool whole;
    };
    const Case cases[] = {{"missing", SIZE_MAX, false},
                          {"empty", 0, false},
                          {"255 bytes", 255, false},
                          {"256 bytes", 256, true},
                          {"longer", 300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RemoveFile(m_store.FilePath());
        std::vector<std::uint8_t> contents;
        for (std::size_t i = 0; c.size != SIZE_MAX && i < c.size; ++i)
            contents.push_back(static_cast<std::uint8_t>(i + 1));
        if (c.size != SIZE_MAX) WriteFile(contents);

        PasswordFileBytes area;
        area.fill(0xAA);
        EXPECT_EQ(m_store.ReadPasswordFile(area), c.whole);
        area.fill(0xAA);
        m_store.OnGetDbPassword(area);
        for (std::size_t i = 0; i < area.size(); ++i)
            ASSERT_EQ(area[i], c.whole ? contents[i] : 0) << "byte " << i;
        if (!c.whole) {
            std::string password;
            EXPECT_FALSE(m_store.ReadPassword(password));
        }
    }
}

TEST_F(PasswordStoreTest, ASourceWithoutThirtyTwoSafeBytesYieldsNoPassword) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    PasswordFileBytes file = ReadFile();
    DesKey key;
    std::copy_n(file.begin() + 200, 8, key.begin());
    // 31 safe bytes among zeros: one short of a password.
    std::vector<std::uint8_t> source(192, 0);
    std::fill_n(source.begin() + 100, 31, 'k');
    const auto cipher = CDes(key).Encipher(source);
    std::copy(cipher.begin(), cipher.end(), file.begin());
    WriteFile({file.begin(), file.end()});

    std::string password = "unchanged";
    EXPECT_FALSE(m_store.ReadPassword(password));
    EXPECT_EQ(password, "unchanged");
}

TEST_F(PasswordStoreTest, OnlyTheKeyBitsDecideThePassword) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes original = ReadFile();
    const std::string password = Password();
    struct Change {
        std::size_t byte;
        std::uint8_t mask;
        bool changes;
    };
    std::vector<Change> changes = {{208, 0xFF, false}, {215, 0x01, false}, {200, 0x01, false}};
    for (int bit = 1; bit < 8; ++bit)
        changes.push_back({200, static_cast<std::uint8_t>(1 << bit), true});
    for (const auto& change : changes) {
        SCOPED_TRACE(testing::Message() << "byte " << change.byte << " mask " << int(change.mask));
        std::vector<std::uint8_t> file(original.begin(), original.end());
        file[change.byte] ^= change.mask;
        WriteFile(file);
        std::string derived;
        const bool yields = m_store.ReadPassword(derived);
        if (change.changes) {
            EXPECT_TRUE(!yields || derived != password);
        } else {
            EXPECT_EQ(derived, password);
        }
    }
}

TEST_F(PasswordStoreTest, AFolderThatCannotBeWrittenFails) {
    CPasswordStore store(m_folder.File("missing/"));
    EXPECT_FALSE(store.WritePasswordFile());
    EXPECT_FALSE(platform::PathExists(store.FilePath()));
}

TEST_F(PasswordStoreTest, StaleTemporariesOfAKilledWriteAreRemoved) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes kept = ReadFile();
    // What a write killed between creating its temporary and the rename leaves.
    for (const char* name : {"wmxdata.rqm.tmp-Ab12Cd", "wmxdata.rqm.tmp-zzzzzz"}) {
        ASSERT_TRUE(platform::ReplaceFileAtomically(m_folder.File(name), kept));
    }
    ASSERT_TRUE(platform::ReplaceFileAtomically(m_folder.File("wmxdata.rqm.bak"), kept));
    EXPECT_EQ(m_store.RemoveStaleTemporaries(), 2);
    auto names = platform::ListFolder(m_folder.Path(), "*");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kPasswordFileName, "wmxdata.rqm.bak"}));
    EXPECT_TRUE(std::ranges::equal(ReadFile(), kept));
}

}  // namespace
}  // namespace ledgerhub::db
