/*
 * Checks the password file from both ends: CPasswordStore writes and reads it in temporary
 * folders, and ClientPassword derives the same password with OpenSSL's DES. The file is 256 bytes,
 * with 192 enciphered bytes first and the 8-byte key at offset 200. The password is the first 32
 * safe characters of the deciphered part. The first fixture keeps the file in one folder, while
 * the second puts a symbolic link in the program folder and the file in a data folder. Tests that
 * place their own bytes go through ReplaceFileAtomically, so the store meets them as ordinary
 * files on disk.
 */
#include "ledgerhub/db/PasswordStore.h"

#include "ledgerhub/db/Des.h"
#include "ledgerhub/platform/FileSystem.h"
#include "tests/support/Fifo.h"
#include "tests/support/TempFolder.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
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
    // Built from m_folder's path, so it must stay declared after m_folder.
    CPasswordStore m_store{m_folder.Path()};
};

// The password as a client derives it, with a DES of its own.
std::string ClientPassword(const PasswordFileBytes& file) {
    DES_cblock key;
    std::copy_n(file.begin() + 200, 8, std::begin(key));
    DES_key_schedule schedule;
    // The unchecked call takes any 8 bytes as a key. The checking variant would refuse keys with
    // wrong parity or weak keys.
    DES_set_key_unchecked(&key, &schedule);
    std::string password;
    // 192 bytes are 24 blocks of 8, each deciphered on its own because ECB does not chain blocks.
    for (std::size_t offset = 0; offset < 192; offset += 8) {
        DES_cblock cipher;
        DES_cblock plain;
        std::copy_n(file.begin() + offset, 8, std::begin(cipher));
        DES_ecb_encrypt(&cipher, &plain, &schedule, DES_DECRYPT);
        // Unsafe bytes are skipped, and safe ones past the 32nd are dropped. With fewer than 32
        // safe bytes the result is simply shorter, so callers compare it with a password the store
        // has accepted.
        for (std::uint8_t byte : plain)
            if (IsSafeChar(byte) && password.size() < 32)
                password.push_back(static_cast<char>(byte));
    }
    return password;
}

TEST(IsSafeCharTest, EightyFivePrintableBytesWithoutQuotesOrSeparators) {
    // The 94 visible ASCII characters, 0x21 to 0x7E, less the nine refused below (comma, dot, both
    // quotes, backslash, slash, colon, equals sign and backtick) leave 85.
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
    // The size is taken from disk because ReadPasswordFile also accepts a longer file and would
    // not show extra bytes at the end.
    EXPECT_EQ(platform::ReadWholeFile(m_store.FilePath(), 1000)->size(), 256u);
    EXPECT_TRUE(std::all_of(file.begin() + 192, file.begin() + 200, [](auto b) { return b == 0; }));
    // Bytes 208 to 215 are left out of both zero checks. OnlyTheKeyBitsDecideThePassword shows
    // that changing them does not affect the password.
    EXPECT_TRUE(std::all_of(file.begin() + 216, file.end(), [](auto b) { return b == 0; }));

    const std::string password = Password();
    ASSERT_EQ(password.size(), 32u);
    EXPECT_TRUE(std::all_of(password.begin(), password.end(),
                            [](char c) { return IsSafeChar(static_cast<std::uint8_t>(c)); }));
    // Two separate DES implementations must agree here. A mistake shared by the store's own
    // writing and reading would pass every check above but not this one.
    EXPECT_EQ(ClientPassword(file), password);
}

TEST_F(PasswordStoreTest, IsReplacedWholeAndNeverReadableToOthers) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    EXPECT_EQ(platform::FileMode(m_store.FilePath()), 0600u);
    // Puts a file with mode 0644 in place, so the next write has an existing mode to start from.
    WriteFile(std::vector<std::uint8_t>(256, 0x41));
    ASSERT_EQ(platform::FileMode(m_store.FilePath()), 0644u);
    ASSERT_TRUE(m_store.WritePasswordFile());
    // Owner and group bits are carried over from the old file and the bits for others are dropped:
    // 0644 becomes 0640. The first write had no old file and gave 0600.
    EXPECT_EQ(platform::FileMode(m_store.FilePath()), 0640u);
    // The folder holds the password file alone, so a finished write leaves no temporary beside it.
    EXPECT_EQ(platform::ListFolder(m_folder.Path(), "*"),
              std::vector<std::string>{kPasswordFileName});
}

// The console run by hand as root replaces the service's file: the service must still read it.
TEST_F(PasswordStoreTest, AReplacedFileKeepsItsOwnerGroupAndTheirAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    // The mode the old file has, and the mode expected after the store replaces it. 0604 loses its
    // read bit for others and becomes 0600.
    struct Case {
        unsigned mode;
        unsigned kept;
    } cases[] = {{0600, 0600}, {0640, 0640}, {0604, 0600}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.mode);
        WriteFile(std::vector<std::uint8_t>(256, 0x41));
        // User and group ids differ so that a mix-up of the two would show.
        ASSERT_EQ(chown(m_store.FilePath().c_str(), 4242, 4343), 0);
        ASSERT_EQ(chmod(m_store.FilePath().c_str(), each.mode), 0);
        ASSERT_TRUE(m_store.WritePasswordFile());
        struct stat info {};
        ASSERT_EQ(lstat(m_store.FilePath().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4242u);
        EXPECT_EQ(info.st_gid, 4343u);
        // The mask removes the file type bits from st_mode and leaves the permissions.
        EXPECT_EQ(info.st_mode & 07777, each.kept);
        EXPECT_NE(ReadFile(), PasswordFileBytes{});
    }
}

TEST_F(PasswordStoreTest, EveryWriteMakesANewKeyAndPassword) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes first = ReadFile();
    const std::string firstPassword = Password();
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes second = ReadFile();
    // Compares the 8 key bytes directly, since a new password alone could also come from new
    // enciphered bytes under an old key.
    EXPECT_FALSE(std::equal(first.begin() + 200, first.begin() + 208, second.begin() + 200));
    EXPECT_NE(Password(), firstPassword);
}

TEST_F(PasswordStoreTest, OnlyAWholeFileIsHandedOut) {
    // A file counts as whole from 256 bytes up. Anything shorter is treated like a missing file.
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
        // The "missing" case writes nothing, so a file left from an earlier round must go first.
        platform::RemoveFile(m_store.FilePath());
        std::vector<std::uint8_t> contents;
        // Byte i holds i + 1, so bytes 0 to 254 are nonzero and byte 255 wraps to 0. A short file
        // copied in part would therefore show up against the expected zeros.
        for (std::size_t i = 0; c.size != SIZE_MAX && i < c.size; ++i)
            contents.push_back(static_cast<std::uint8_t>(i + 1));
        if (c.size != SIZE_MAX) WriteFile(contents);

        PasswordFileBytes area;
        area.fill(0xAA);
        EXPECT_EQ(m_store.ReadPasswordFile(area), c.whole);
        // Filled again with a nonzero pattern so that the zeros expected after a failed read must
        // come from OnGetDbPassword itself.
        area.fill(0xAA);
        m_store.OnGetDbPassword(area);
        // For the 300-byte file only the first 256 bytes are compared, as the area holds no more.
        // For a file that is not whole, every byte must be 0.
        for (std::size_t i = 0; i < area.size(); ++i)
            ASSERT_EQ(area[i], c.whole ? contents[i] : 0) << "byte " << i;
        // Whole files are not asked for a password here, because these made-up bytes need not
        // decipher to 32 safe characters.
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
    // Reuses the key already in the file, so the reader deciphers exactly the source built below.
    std::copy_n(file.begin() + 200, 8, key.begin());
    // 31 safe bytes among zeros: one short of a password.
    std::vector<std::uint8_t> source(192, 0);
    // The run covers offsets 100 to 130 and so crosses several 8-byte blocks; the count has to be
    // kept across blocks.
    std::fill_n(source.begin() + 100, 31, 'k');
    const auto cipher = CDes(key).Encipher(source);
    // Only the enciphered part at the front is replaced; the key at offset 200 stays as written.
    std::copy(cipher.begin(), cipher.end(), file.begin());
    WriteFile({file.begin(), file.end()});

    std::string password = "unchanged";
    EXPECT_FALSE(m_store.ReadPassword(password));
    // A failed read must leave the caller's string as it was, not empty or half filled.
    EXPECT_EQ(password, "unchanged");
}

TEST_F(PasswordStoreTest, OnlyTheKeyBitsDecideThePassword) {
    ASSERT_TRUE(m_store.WritePasswordFile());
    const PasswordFileBytes original = ReadFile();
    const std::string password = Password();
    // The mask is XORed into one byte of the file; changes tells whether the password has to
    // differ afterwards.
    struct Change {
        std::size_t byte;
        std::uint8_t mask;
        bool changes;
    };
    // Bytes 208 and 215 lie just behind the key and at the end of that stretch. Bit 0 of a key
    // byte is DES's parity bit, which the cipher ignores.
    std::vector<Change> changes = {{208, 0xFF, false}, {215, 0x01, false}, {200, 0x01, false}};
    for (int bit = 1; bit < 8; ++bit)
        changes.push_back({200, static_cast<std::uint8_t>(1 << bit), true});
    for (const auto& change : changes) {
        SCOPED_TRACE(testing::Message() << "byte " << change.byte << " mask " << int(change.mask));
        // Starts from the original each time, so the flipped bits do not add up from round to
        // round.
        std::vector<std::uint8_t> file(original.begin(), original.end());
        file[change.byte] ^= change.mask;
        WriteFile(file);
        std::string derived;
        const bool yields = m_store.ReadPassword(derived);
        // With another key the text deciphers to noise. About 192 * 85 / 256, or 64, bytes of
        // noise are safe, so a password usually comes out, but a refusal is just as correct.
        if (change.changes) {
            EXPECT_TRUE(!yields || derived != password);
        } else {
            EXPECT_EQ(derived, password);
        }
    }
}

TEST_F(PasswordStoreTest, AFolderThatCannotBeWrittenFails) {
    // The folder "missing/" is never created, and the write must not create it either.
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
    // Shares the file's name but not the ".tmp-" part, so the cleanup has to leave it alone.
    ASSERT_TRUE(platform::ReplaceFileAtomically(m_folder.File("wmxdata.rqm.bak"), kept));
    EXPECT_EQ(m_store.RemoveStaleTemporaries(), 2);
    auto names = platform::ListFolder(m_folder.Path(), "*");
    // Sorted so that the comparison does not depend on the order in which the folder lists its
    // names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{kPasswordFileName, "wmxdata.rqm.bak"}));
    EXPECT_TRUE(std::ranges::equal(ReadFile(), kept));
}

// The installed layout: the root-owned program folder links the file into the service's own data
// folder, where the service (or anyone who became it) may put anything at the file's name.
class PasswordStoreLinkTest : public ::testing::Test {
protected:
    // The link's own path in the program folder, whereas Stored is the file it should lead to.
    std::string Name() const { return m_store.FilePath(); }
    std::string Stored() const { return m_data.File(kPasswordFileName); }
    static std::vector<std::uint8_t> Victim() { return std::vector<std::uint8_t>(256, 'V'); }

    void LinkTo(const std::string& target) const {
        std::filesystem::create_symlink(target, Name());
    }

    test::CTempFolder m_program;
    test::CTempFolder m_data;
    test::CTempFolder m_elsewhere;  // what a planted link points at
    CPasswordStore m_store{m_program.Path()};
};

TEST_F(PasswordStoreLinkTest, WritesThroughTheLinkBesideTheProgramAndKeepsIt) {
    namespace fs = std::filesystem;
    // The path ends in a slash, so parent_path only strips that and filename then gives the
    // folder's own name. The link works because both temporary folders share a parent.
    const std::string relative =
        "../" + fs::path(m_data.Path()).parent_path().filename().string() + "/" + kPasswordFileName;
    for (const std::string& target : {Stored(), relative}) {
        SCOPED_TRACE(target);
        // Link and stored file both go, so that each kind of target starts with a first write and
        // the mode 0600 expected below.
        platform::RemoveFile(Name());
        platform::RemoveFile(Stored());
        LinkTo(target);
        // What a write killed midway left beside the stored file.
        ASSERT_TRUE(
            platform::ReplaceFileAtomically(m_data.File("wmxdata.rqm.tmp-Ab12Cd"), Victim()));
        // The temporary lies in the data folder, so the cleanup has to follow the link to find it.
        EXPECT_EQ(m_store.RemoveStaleTemporaries(), 1);

        ASSERT_TRUE(m_store.WritePasswordFile());
        ASSERT_TRUE(fs::is_symlink(Name()));
        // The link's text must be unchanged too: a relative target may not turn into an absolute
        // one.
        EXPECT_EQ(fs::read_symlink(Name()), target);
        EXPECT_TRUE(platform::IsPlainFile(Stored()));
        EXPECT_EQ(platform::FileMode(Stored()), 0600u);
        EXPECT_EQ(platform::ListFolder(m_data.Path(), "*"),
                  std::vector<std::string>{kPasswordFileName});
        EXPECT_EQ(platform::ListFolder(m_program.Path(), "*"),
                  std::vector<std::string>{kPasswordFileName});

        // Clients get the stored bytes, and they yield the password.
        PasswordFileBytes area{};
        m_store.OnGetDbPassword(area);
        const auto stored = platform::ReadWholeFile(Stored(), 1000);
        ASSERT_TRUE(stored.has_value());
        // One side holds char, which may be signed. Without the cast, bytes from 0x80 up would
        // compare as negative and differ.
        EXPECT_TRUE(std::ranges::equal(*stored, area, [](char a, std::uint8_t b) {
            return static_cast<std::uint8_t>(a) == b;
        }));
        std::string password;
        EXPECT_TRUE(m_store.ReadPassword(password));
        EXPECT_EQ(password, ClientPassword(area));
    }
}

TEST_F(PasswordStoreLinkTest, WhatAnotherUserCouldPlantIsNeitherReadNorWrittenThrough) {
    // The victim holds 256 bytes, a whole file by size, so a refusal below cannot be put down to
    // its length.
    const std::string victim = m_elsewhere.File("victim");
    ASSERT_TRUE(platform::ReplaceFileAtomically(victim, Victim()));
    std::unique_ptr<test::CFifo> fifo;
    // Each case plants something at the link's name or at its target, and names the path where a
    // plain file must stand after the next write.
    struct Case {
        const char* name;
        bool needsRoot;  // to give a link another owner
        std::function<void()> plant;
        std::string replaced;  // what becomes the password file
    };
    const Case cases[] = {
        {"another user's link beside the program", true,
         [&] {
             LinkTo(victim);
             ASSERT_EQ(lchown(Name().c_str(), 4242, 4242), 0);
         },
         Name()},
        {"a link at the link's target", false,
         [&] {
             LinkTo(Stored());
             std::filesystem::create_symlink(victim, Stored());
         },
         Stored()},
        {"a FIFO beside the program", false, [&] { fifo = std::make_unique<test::CFifo>(Name()); },
         Name()},
        {"a FIFO at the link's target", false,
         [&] {
             LinkTo(Stored());
             fifo = std::make_unique<test::CFifo>(Stored());
         },
         Stored()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Skips just this case, so the others still run without root.
        if (c.needsRoot && geteuid() != 0) continue;
        platform::RemoveFile(Name());
        platform::RemoveFile(Stored());
        c.plant();

        PasswordFileBytes area;
        area.fill(0xAA);
        EXPECT_FALSE(m_store.ReadPasswordFile(area));
        m_store.OnGetDbPassword(area);
        EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](auto b) { return b == 0; }));
        std::string password;
        EXPECT_FALSE(m_store.ReadPassword(password));

        // The write puts a new file where the planted object stood. The victim check below shows
        // that nothing was written through it.
        ASSERT_TRUE(m_store.WritePasswordFile());
        EXPECT_TRUE(platform::IsPlainFile(c.replaced));
        EXPECT_EQ(platform::FileMode(c.replaced), 0600u);
        EXPECT_TRUE(m_store.ReadPassword(password));
        EXPECT_EQ(platform::ReadWholeFile(victim, 1000), std::string(256, 'V'));
        // Set only by the two FIFO cases. Opening a FIFO for reading normally blocks until a
        // writer comes, so the store must recognise it without waiting.
        if (fifo) {
            EXPECT_FALSE(fifo->Released()) << "a read waited in the FIFO";
        }
        fifo.reset();
    }
}

TEST_F(PasswordStoreLinkTest, ALinkIntoAMissingFolderFailsAndMakesNothing) {
    // A dangling link: neither the folder nor the file it names exists. The write must fail
    // without replacing the link or creating the folder.
    LinkTo(m_data.File("missing/") + kPasswordFileName);
    EXPECT_FALSE(m_store.WritePasswordFile());
    EXPECT_TRUE(std::filesystem::is_symlink(Name()));
    EXPECT_TRUE(platform::ListFolder(m_data.Path(), "*").empty());
    PasswordFileBytes area{};
    EXPECT_FALSE(m_store.ReadPasswordFile(area));
}

}  // namespace
}  // namespace ledgerhub::db
