/*
 * Checks where backups live and what may be stored there: a drive is picked, the backup root on it
 * is resolved and recorded, and the two store folders are made below it. The registry file links
 * these steps, since a root recorded there is used as it stands and a chosen one is written back
 * when the key exists. The later tests cover what lies in those folders: the listing with its
 * newest and oldest entry, the description beside a backup, and the names allowed to become file
 * names. They run on temporary folders and fake drives, so the results don't depend on the
 * machine's own disks.
 */
#include "ledgerhub/backup/BackupFolder.h"
#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/Drives.h"
#include "tests/backup/BackupTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ledgerhub::backup {
namespace {

using test::kGB;
using test::ReadText;
using test::Utf8;
using test::WriteText;

// The system drive is taken out before space is compared, so "/" with 500 GB loses to "/data" with
// 1 GB. Among the rest the larger space wins, a tie stays with the earlier entry, and a drive with
// 0 GB doesn't qualify. With "/" listed at 1 and again at 8, the first goes and the second beats
// "/d" with 2.
TEST(PickBackupDriveTest, TheSystemDriveGivesWayToTheFreestOtherDrive) {
    struct Case {
        const char* name;
        std::vector<DriveCandidate> candidates;
        std::string system;
        // Empty when no drive qualifies, which is different from choosing the system drive.
        std::optional<std::string> chosen;
    } cases[] = {
        // One candidate always means the system drive, even when it is another drive.
        {"only one, not the system", {{"/data", 10.0}}, "/", "/"},
        {"only one, the system", {{"/", 10.0}}, "/", "/"},
        {"only one, no system drive known", {{"/data", 10.0}}, "", std::nullopt},
        {"system has more space", {{"/", 500.0}, {"/data", 1.0}}, "/", "/data"},
        {"equal space: the earlier", {{"/", 1.0}, {"/d", 7.5}, {"/e", 7.5}}, "/", "/d"},
        {"the freest", {{"/d", 2.0}, {"/e", 9.0}, {"/f", 3.0}}, "/", "/e"},
        {"other drives full", {{"/", 9.0}, {"/d", 0.0}}, "/", std::nullopt},
        {"no drive", {}, "/", std::nullopt},
        // Only the first entry that is the system drive leaves.
        {"system listed twice", {{"/", 1.0}, {"/", 8.0}, {"/d", 2.0}}, "/", "/"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(PickBackupDrive(each.candidates, each.system), each.chosen);
    }
}

// "/a" is listed as a drive but has no free space entry, so it is left out instead of counting as
// full. The others keep their order, which decides ties in the pick.
TEST(PickBackupDriveTest, ScanSkipsDrivesWithoutReadableSpace) {
    test::CFakeDrives drives;
    drives.drives = {"/", "/a", "/b"};
    drives.free = {{"/", 3 * kGB}, {"/b", kGB / 2}};
    const auto candidates = ScanFixedDrives(drives);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].root, "/");
    EXPECT_DOUBLE_EQ(candidates[0].freeGB, 3.0);
    EXPECT_EQ(candidates[1].root, "/b");
    EXPECT_DOUBLE_EQ(candidates[1].freeGB, 0.5);
}

class BackupRootTest : public test::InstallationTest {
protected:
    // Two fake drives, folders of the temporary installation; the system one has more space.
    void SetUpDrives() {
        // Both are subfolders of the test's temporary folder, so a root made on a "drive"
        // disappears with it.
        m_drives->drives = {m_folder.File("sys"), m_folder.File("data")};
        m_drives->system = m_folder.File("sys");
        // With 900 against 5, a choice by space alone would land on the system drive and show up
        // in the tests.
        m_drives->free = {{m_folder.File("sys"), 900 * kGB}, {m_folder.File("data"), 5 * kGB}};
        // The drive folders have to exist, because the root is made one level deep and its parent
        // is not created for it.
        ASSERT_TRUE(platform::CreateFolder(m_folder.File("sys")));
        ASSERT_TRUE(platform::CreateFolder(m_folder.File("data")));
    }
    std::string ChosenRoot() const { return m_folder.File("data/店铺备份"); }
    // Puts the error code and the root into one string: "-1" or "-2" when the read fails,
    // otherwise the recorded text. An empty result therefore means that an empty root was
    // recorded, not that none was.
    std::string RecordedRoot() const {
        std::u16string root;
        const int result = BackupRoot().ReadBackupRoot(root);
        return result < 0 ? std::to_string(result) : Utf8(root);
    }
};

// A result of zero or more is the length in UTF-16 units: "/srv/店铺备份" is 5 + 4 = 9. -1 means the
// key is absent, and -2 that the key is there but its value is missing or too long.
TEST_F(BackupRootTest, ReadGivesTheLengthOrWhyNot) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n";
    // The limit counts units, not bytes: these 255 characters take 765 bytes in UTF-8 and still
    // fit, while one more unit does not.
    const std::u16string longest(255, u'根');
    struct Case {
        const char* name;
        std::string file;
        int result;
        std::u16string root;
    } cases[] = {
        {"recorded", key + "BackUpFolder=/srv/店铺备份\n", 9, u"/srv/店铺备份"},
        {"empty", key + "BackUpFolder=\n", 0, u""},
        {"255 units", key + "BackUpFolder=" + Utf8(longest) + "\n", 255, longest},
        {"256 units", key + "BackUpFolder=" + Utf8(longest) + "x\n", -2, u""},
        {"no value", key + "SqlServiceUnit=x\n", -2, u""},
        {"no key", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\nBackUpFolder=/srv\n", -1, u""},
        {"no file", "", -1, u""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        platform::RemoveFile(Registry());
        // An empty text stands for no file at all, so the file is removed first and then not
        // written.
        if (!each.file.empty()) WriteText(Registry(), each.file);
        std::u16string root;
        EXPECT_EQ(BackupRoot().ReadBackupRoot(root), each.result);
        // After a failed read the root is empty, so no part of an overlong value gets out.
        EXPECT_EQ(root, each.root);
    }
}

TEST_F(BackupRootTest, ARecordedRootIsUsedAndOnlyTheFoldersItMakesAreHidden) {
    // The drives are there so that a choice would be possible; the last check shows that the
    // recorded root kept it from being made.
    SetUpDrives();
    bool ready = false;
    EXPECT_EQ(BackupRoot().ResolveBackupRoot(ready), Root());
    EXPECT_TRUE(ready);
    for (const std::string& folder : {Root(), RealFolder(), DemoFolder()}) {
        EXPECT_TRUE(platform::IsDirectory(folder)) << folder;
        EXPECT_EQ(platform::FileMode(folder), 0700u) << folder;
    }
    // Folders that exist are the operator's: a shared root keeps its group access.
    std::filesystem::permissions(Root(), std::filesystem::perms(02775));
    std::filesystem::permissions(DemoFolder(), std::filesystem::perms(0750));
    // Makes sure the file system took the set-group-id bit, since the checks below rest on it.
    ASSERT_EQ(platform::FileMode(Root()), 02775u);
    // A store folder that went is made again, hidden.
    ASSERT_TRUE(std::filesystem::remove(RealFolder()));
    EXPECT_EQ(BackupRoot().ResolveBackupRoot(ready), Root());
    EXPECT_TRUE(ready);
    EXPECT_EQ(platform::FileMode(Root()), 02775u);
    EXPECT_EQ(platform::FileMode(DemoFolder()), 0750u);
    // Owner-only; the set-group-id bit of the root passes on to it, as a shared root wants.
    EXPECT_EQ(platform::FileMode(RealFolder()), 02700u);
    EXPECT_FALSE(platform::PathExists(ChosenRoot()));
}

// The root chosen is the same in all cases; what differs is whether it can be recorded. A missing,
// empty or overlong value is replaced, but where the key is missing none is created and the read
// still gives -1.
TEST_F(BackupRootTest, WithoutARecordedRootOneIsChosenAndRecordedWhenTheKeyExists) {
    SetUpDrives();
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n";
    struct Case {
        const char* name;
        std::string file;
        std::string recordedAfter;
    } cases[] = {
        {"no value", key, ChosenRoot()},
        {"empty value", key + "BackUpFolder=\n", ChosenRoot()},
        {"unreadably long", key + "BackUpFolder=/" + std::string(300, 'x') + "\n", ChosenRoot()},
        {"no key", "", "-1"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // For the case without a key this leaves an empty file, not a missing one.
        WriteText(Registry(), each.file);
        bool ready = false;
        // From the second case on, the folders exist from the one before, and that has to count as
        // ready too.
        EXPECT_EQ(BackupRoot().ResolveBackupRoot(ready), ChosenRoot());
        EXPECT_TRUE(ready);
        EXPECT_TRUE(platform::IsDirectory(ChosenRoot() + "/我的店铺"));
        EXPECT_TRUE(platform::IsDirectory(ChosenRoot() + "/体验店铺"));
        EXPECT_EQ(RecordedRoot(), each.recordedAfter);
    }
}

TEST_F(BackupRootTest, NoQualifyingDriveGivesAnEmptyRootThatIsRecorded) {
    WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n");
    m_drives->drives = {m_folder.File("sys")};  // one drive, but no system drive is known
    // Starts as true, so the call itself must set it to false.
    bool ready = true;
    EXPECT_EQ(BackupRoot().ResolveBackupRoot(ready), "");
    EXPECT_FALSE(ready);
    // The key had no value before, which would read as "-2"; the empty text shows that an empty
    // root was written.
    EXPECT_EQ(RecordedRoot(), "");
}

// The first root fails because its parent folder is missing, the second because it is not an
// absolute path.
TEST_F(BackupRootTest, RootsThatCannotBeMadeAreNotReadyAndNothingIsCreated) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n";
    for (const std::string& root :
         {m_folder.File("Backups/Store"), std::string("relative/店铺备份")}) {
        SCOPED_TRACE(root);
        WriteText(Registry(), key + "BackUpFolder=" + root + "\n");
        bool ready = true;
        // The recorded root is returned though it is unusable, and no other drive is chosen in its
        // place; callers have to look at `ready`.
        EXPECT_EQ(BackupRoot().ResolveBackupRoot(ready), root);
        EXPECT_FALSE(ready);
        EXPECT_FALSE(platform::PathExists(root));
        // Readers find no backups there rather than looking near the working folder.
        EXPECT_EQ(BackupRoot().ReaderRoot(), root.front() == '/' ? root : "");
    }
    // The missing parent must not be left behind as half of a failed attempt.
    EXPECT_FALSE(platform::PathExists(m_folder.File("Backups")));
}

TEST(CreateHiddenFolderTest, MakesOneLevelOnly) {
    test::CTempFolder folder;
    EXPECT_TRUE(CreateHiddenFolder(folder.File("a")));
    EXPECT_EQ(platform::FileMode(folder.File("a")), 0700u);
    // A folder that exists is left as it is.
    ASSERT_TRUE(platform::CreateFolder(folder.File("shared")));
    std::filesystem::permissions(folder.File("shared"), std::filesystem::perms(02775));
    EXPECT_TRUE(CreateHiddenFolder(folder.File("shared")));
    EXPECT_EQ(platform::FileMode(folder.File("shared")), 02775u);
    // The parent "b" doesn't exist, so the call fails and creates neither level.
    EXPECT_FALSE(CreateHiddenFolder(folder.File("b/c")));
    EXPECT_FALSE(platform::PathExists(folder.File("b")));
    WriteText(folder.File("file"), "x");
    // A path that exists counts as success only if it is a folder.
    EXPECT_FALSE(CreateHiddenFolder(folder.File("file")));
}

TEST(BackupFolderTest, ListsMatchesWithTheirCreationTimes) {
    test::CTempFolder folder;
    // Two of the four match the pattern: "Q1.bak" has another beginning and the ".desc" file
    // another ending.
    for (const char* name : {"自动备份-1.bak", "自动备份-2.bak", "Q1.bak", "自动备份-1.desc"})
        WriteText(folder.File(name), "x");
    CBackupFolder list;
    ASSERT_TRUE(list.ListFiles(folder.Path(), "自动备份-*.bak"));
    std::vector<std::u16string> names;
    for (const auto& entry : list.Entries()) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.created, platform::FileCreationTime(folder.File(Utf8(entry.name))));
        EXPECT_GT(entry.created, 0);
    }
    // A folder listing has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"自动备份-1.bak", u"自动备份-2.bak"}));
    // No match gives false, and the entries of the listing before are dropped, so a caller can't
    // take old files for new ones.
    EXPECT_FALSE(list.ListFiles(folder.Path(), "*.none"));
    EXPECT_TRUE(list.Entries().empty());
    EXPECT_FALSE(list.ListFiles(folder.File("missing"), "*"));
}

// Both searches let a later entry replace an equal one. With times 5, 9, 5, 9, 7 the newest is
// "d", not "b", and the oldest is "c", not "a".
TEST(BackupFolderTest, AmongEqualTimesTheLastInListOrderWins) {
    CBackupFolder list;
    // An empty list gives null for both, so callers must check before they use the entry.
    EXPECT_EQ(list.Newest(), nullptr);
    EXPECT_EQ(list.Oldest(), nullptr);
    const auto entries = [](std::vector<std::pair<std::u16string, std::int64_t>> times) {
        std::vector<BackupFileEntry> list;
        for (auto& [name, created] : times) {
            list.emplace_back();
            list.back().name = name;
            list.back().created = created;
        }
        return list;
    };
    list.Entries() = entries({{u"a", 5}, {u"b", 9}, {u"c", 5}, {u"d", 9}, {u"e", 7}});
    EXPECT_EQ(list.Newest()->name, u"d");
    EXPECT_EQ(list.Oldest()->name, u"c");
    // Takes the pointer that `Oldest` returned, which points into the list; the entry is looked up
    // again afterwards instead of being kept. With "c" gone, "a" is the one left with time 5.
    list.Remove(list.Oldest());
    EXPECT_EQ(list.Oldest()->name, u"a");
    // When all times are equal, newest and oldest are the same entry, so deleting the oldest would
    // delete the newest as well.
    list.Entries() = entries({{u"x", 3}, {u"y", 3}, {u"z", 3}});
    EXPECT_EQ(list.Newest()->name, u"z");
    EXPECT_EQ(list.Oldest()->name, u"z");
}

// The text is stored in the code page with CR LF line ends and cut to 255 bytes, without splitting
// a character. 253 letters and a four-byte character would make 257 bytes, so the whole character
// goes and 253 remain.
TEST(DescriptionTest, WritesTheBytesOfAWindowsTextFileAndReadsThemBack) {
    test::CTempFolder folder;
    const std::u16string han128(128, u'店');  // 256 bytes in the code page
    struct Case {
        const char* name;
        std::u16string text;
        std::string bytes;
        // Differs from `text` where the cut took something away.
        std::u16string readBack;
    } cases[] = {
        {"plain", u"月底盘点前", "\xD4\xC2\xB5\xD7\xC5\xCC\xB5\xE3\xC7\xB0", u"月底盘点前"},
        {"empty", u"", "", u""},
        {"line feeds", u"a\nb\n", "a\r\nb\r\n", u"a\nb\n"},
        {"carriage return alone", u"a\rb", "a\rb", u"a\rb"},
        {"255 bytes", std::u16string(255, u'x'), std::string(255, 'x'), std::u16string(255, u'x')},
        {"cut at 255 bytes", std::u16string(300, u'x'), std::string(255, 'x'),
         std::u16string(255, u'x')},
        // 127 characters are 254 bytes; the 128th would be split, so it goes whole.
        {"cut before a split character", han128, platform::WideToAnsi(std::u16string(127, u'店')),
         std::u16string(127, u'店')},
        {"four-byte character at the cut", std::u16string(253, u'a') + u"\U0001F600",
         std::string(253, 'a'), std::u16string(253, u'a')},
        // The cut counts bytes before the line ends are added.
        {"line feeds at the cut", std::u16string(255, u'\n'),
         [] {
             std::string s;
             // 255 line feeds pass the limit and then become 510 bytes on disk; reading turns them
             // back into 255.
             for (int i = 0; i < 255; ++i) s += "\r\n";
             return s;
         }(),
         std::u16string(255, u'\n')},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The cases write to the same file, so a shorter text must replace a longer one
        // completely. The writer takes the name without its extension and adds ".desc", while the
        // reader takes the full path.
        ASSERT_TRUE(WriteDescription(folder.File("Q1"), each.text));
        EXPECT_EQ(ReadText(folder.File("Q1.desc")), each.bytes);
        EXPECT_EQ(ReadStoredDescription(folder.File("Q1.desc")).text, each.readBack);
    }
}

// Files not written by `WriteDescription` can hold more bytes than it allows, or bytes that end
// the text early, so the reader applies its own limit of 255 stored bytes.
TEST(DescriptionTest, ReadsFilesFromElsewhereWithinItsBound) {
    test::CTempFolder folder;
    const std::string han = platform::WideToAnsi(u"店");
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"stops at 0xFF",
         "ab\xFF"
         "cd",
         u"ab"},
        {"stops at a zero byte", std::string("ab\0cd", 5), u"ab"},
        {"255 stored bytes at most", std::string(400, 'y'), std::u16string(255, u'y')},
        // 'a' and 127 characters are 255 bytes; a cut there never keeps half a character.
        {"a long file cut between characters",
         [&] {
             // 1 + 127 * 2 = 255 bytes, so the limit falls exactly between two characters and all
             // 127 are kept.
             std::string s = "a";
             for (int i = 0; i < 200; ++i) s += han;
             return s;
         }(),
         std::u16string(1, u'a').append(127, u'店')},
        {"a long file cut inside a character",
         [&] {
             // Without the leading letter, byte 255 is the first half of the 128th character; that
             // half is dropped and 254 bytes give 127 characters.
             std::string s;
             for (int i = 0; i < 200; ++i) s += han;
             return s;
         }(),
         std::u16string(127, u'店')},
        {"GBK bytes from Windows", "\xCE\xD2\xB5\xC4\xB5\xEA\xC6\xCC\r\n", u"我的店铺\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        WriteText(folder.File("x.desc"), each.bytes);
        EXPECT_EQ(ReadStoredDescription(folder.File("x.desc")).text, each.text);
    }
    // A missing description reads as an empty one, so a backup without its ".desc" file is no
    // error here.
    EXPECT_EQ(ReadStoredDescription(folder.File("missing.desc")).text, u"");
}

// Names are refused for separators, a drive colon, a zero character, lone surrogates and the two
// dot folders, while "..." and ".hidden" pass as ordinary names. A proper surrogate pair passes
// too.
TEST(BackupNamesTest, OnlyPlainNamesAndTheTwoStoresPass) {
    for (const std::u16string_view name :
         {u"Q1", u"it's", u"定时备份-240305023100", u"a b", u".hidden", u"...", u"x.bak",
          u"s\U0001F600", u"s\uFFFD"})
        EXPECT_TRUE(IsPlainFileName(name)) << Utf8(name);
    // A lone surrogate has no file name of its own: "s\xD800" and "s\xDBFF" would both be
    // "s\uFFFD".
    for (const std::u16string_view name :
         {u"", u".", u"..", u"../x", u"..\\x", u"a/b", u"a\\b", u"C:x", u"/abs", u"s\xD800",
          u"s\xDBFF", u"\xDC00s", u"s\xDC00\xD800", u"s\xD83D", u"\xDE00"})
        EXPECT_FALSE(IsPlainFileName(name)) << Utf8(name);
    // The length is given because a view made from the literal alone would end at the zero and
    // test just "a".
    EXPECT_FALSE(IsPlainFileName(std::u16string_view(u"a\0b", 3)));

    // The store's folder name is matched exactly: a trailing space or a shortened name gives no
    // database, so a path can't be passed off as a store.
    EXPECT_EQ(DatabaseOfStore(u"我的店铺"), u"VRN_Data");
    EXPECT_EQ(DatabaseOfStore(u"体验店铺"), u"VRN_Demo");
    for (const std::u16string_view store : {u"", u"我的店铺 ", u"..\\..\\Windows", u"我的"})
        EXPECT_FALSE(DatabaseOfStore(store).has_value()) << Utf8(store);

    // Each quote is doubled, including those already in pairs: the four here become eight. The
    // quotes around the whole text are left to the caller.
    EXPECT_EQ(QuotedSqlText(u"it's ''x'"), u"it''s ''''x''");
}

}  // namespace
}  // namespace ledgerhub::backup
