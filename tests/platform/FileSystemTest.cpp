/*
 * Exercises the file functions on real files in temporary folders: atomic replacement and the
 * clearing of its leftovers, listing, bounded reading, and the date a backup is given. Most checks
 * write files, call one function and then list or read the folder again, so a stray file shows up
 * as well as a wrong result. The choice of fixed drives is tested apart from the machine, on a
 * mount table given as text and a block device tree built from small files. Only the last test
 * asks the running system for its drives.
 */
#include "ledgerhub/platform/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/FileCopy.h"
#include "ledgerhub/platform/PartialFile.h"
#include "tests/support/Fifo.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::platform {
namespace {

// The span points into the caller's string and owns nothing. A temporary made from a literal, as
// in Bytes("new"), lives to the end of the full expression, which covers the call it is passed to
// but nothing later.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so the contents can be read as soon as this returns. A failed write is not reported here.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FileSystemTest, ReplaceFileAtomicallyLeavesOnlyTheWholeNewFile) {
    test::CTempFolder folder;
    const std::string target = folder.File("wmxdata.rqm");
    WriteText(target, "old contents");
    ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("new"), 0600));
    EXPECT_EQ(ReadWholeFile(target, 100), "new");
    EXPECT_EQ(FileMode(target), 0600u);
    // The listing includes names that begin with a dot, so a temporary left beside the target
    // would show here.
    EXPECT_EQ(ListFolder(folder.Path(), "*"), std::vector<std::string>{"wmxdata.rqm"});

    // A folder that does not exist: nothing is written anywhere.
    EXPECT_FALSE(ReplaceFileAtomically(folder.File("missing/file"), Bytes("x")));
    EXPECT_EQ(ListFolder(folder.Path(), "*").size(), 1u);
}

TEST(FileSystemTest, ReplacesFilesWhoseNamesFillTheLimit) {
    test::CTempFolder folder;
    // 255 bytes, the most a name may have: a description of the longest backup name, and one of
    // three-byte characters.
    std::string wide = "ab";
    // 2 + 83 * 3 = 251 bytes, and ".bak" brings it to 255; the other name is 250 + 5. A temporary
    // named by adding a suffix to either would be too long to create.
    for (int i = 0; i < 83; ++i) wide += "店";
    const std::string names[] = {std::string(250, 'd') + ".desc", wide + ".bak"};
    for (const std::string& name : names) {
        ASSERT_EQ(name.size(), 255u);
        const std::string target = folder.File(name);
        WriteText(target, "old contents");
        ASSERT_TRUE(ReplaceFileAtomically(target, Bytes("new"))) << name;
        EXPECT_EQ(ReadWholeFile(target, 100), "new");
        EXPECT_EQ(ListFolder(folder.Path(), "*"), std::vector<std::string>{name});
        // The next round expects its own name alone in the folder, so this one has to go.
        RemoveFile(target);
    }
}

TEST(FileSystemTest, RemovesOnlyTheLeftoversOfReplacingFilesThatNobodyWrites) {
    test::CTempFolder folder;
    const std::string target = folder.File("wmxdata.rqm");
    // The temporaries of a target carry the FNV-1a hash of its name, so later versions know them.
    const std::string ours = ".replace-396a003b24390685-";
    const std::string held = ours + "h0Ld3r";
    // All four belong to the target: both naming schemes, each with a six-character ending, and
    // with the XXXXXX of a template that was never filled in.
    const std::vector<std::string> leftovers = {ours + "a1B2c3", ours + "XXXXXX",
                                                "wmxdata.rqm.tmp-a1B2c3", "wmxdata.rqm.tmp-XXXXXX"};
    // Well-formed temporaries of different targets. They must outlive the call for one target and
    // go with the call for the whole folder. The last one contains the target's name but does not
    // start with it, so the match has to begin at the first character.
    const std::vector<std::string> ofOtherFiles = {
        ".replace-1d5f820ca5dcb05f-a1B2c3", "other.rqm.tmp-a1B2c3", "xwmxdata.rqm.tmp-a1B2c3"};
    // These survive both calls: the target itself, the held temporary, endings of five or seven
    // characters or with a dot in them, a hash in upper case or one digit short, and a ".tmp-"
    // with no file name before it.
    const std::vector<std::string> others = {"wmxdata.rqm",
                                             held,
                                             ours + "a1B2c",
                                             ours + "a1B2c3d",
                                             ours + "a1.2c3",
                                             ".replace-396A003B24390685-a1B2c3",
                                             ".replace-396a003b2439068-a1B2c3",
                                             "wmxdata.rqm.tmp-a1B2c",
                                             "wmxdata.rqm.tmp-a1B2c3d",
                                             "wmxdata.rqm.tmp-a1.2c3",
                                             ".tmp-a1B2c3"};
    for (const auto* names : {&leftovers, &ofOtherFiles, &others}) {
        for (const std::string& name : *names) WriteText(folder.File(name), "x");
    }
    // One being written: its writer holds it.
    CPartialFile writer;
    // The writer stays in scope to the end of the test, so the held file must survive both
    // removals although its name fits the pattern.
    ASSERT_TRUE(writer.Hold(folder.File(held)));
    // Takes its argument by value, so the lists keep their order; both sides are sorted because
    // only the set of names matters here.
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    // The count is of files actually removed: the four leftovers, without the held one.
    EXPECT_EQ(RemoveReplacementLeftovers(target), 4);
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), ofOtherFiles.begin(), ofOtherFiles.end());
    EXPECT_EQ(sorted(ListFolder(folder.Path(), "*")), sorted(expected));
    // The whole folder: those of every file.
    EXPECT_EQ(RemoveReplacementLeftoversIn(folder.Path()), 3);
    EXPECT_EQ(sorted(ListFolder(folder.Path(), "*")), sorted(others));
}

TEST(FileSystemTest, CreateFolderMakesOneLevelOnly) {
    test::CTempFolder folder;
    // With the parent "a" absent the call fails, and it must not create the parent on the way.
    EXPECT_FALSE(CreateFolder(folder.File("a/b")));
    EXPECT_FALSE(PathExists(folder.File("a")));
    EXPECT_TRUE(CreateFolder(folder.File("店铺备份")));
    // Success means that the folder exists afterwards, not that this call made it.
    EXPECT_TRUE(CreateFolder(folder.File("店铺备份")));  // already there
    EXPECT_TRUE(IsDirectory(folder.File("店铺备份")));
    EXPECT_TRUE(SetOwnerOnly(folder.File("店铺备份")));
    EXPECT_EQ(FileMode(folder.File("店铺备份")), 0700u);

    WriteText(folder.File("plain"), "x");
    EXPECT_FALSE(CreateFolder(folder.File("plain")));  // a file of that name is no folder
    EXPECT_TRUE(IsRegularFile(folder.File("plain")));
    EXPECT_FALSE(IsRegularFile(folder.File("店铺备份")));
}

TEST(FileSystemTest, ListFolderMatchesWildcardsAndRemoveFileDeletes) {
    test::CTempFolder folder;
    for (const char* name :
         {"自动备份-1.bak", "自动备份-1.desc", "自动备份-2.bak", "manual.bak", ".hidden.bak"})
        WriteText(folder.File(name), "");
    auto names = ListFolder(folder.Path(), "自动备份-*.bak");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"自动备份-1.bak", "自动备份-2.bak"}));
    // All but the .desc file: the star also matches a leading dot, unlike in a shell, so
    // ".hidden.bak" counts.
    EXPECT_EQ(ListFolder(folder.Path(), "*.bak").size(), 4u);
    EXPECT_TRUE(ListFolder(folder.File("missing"), "*").empty());

    EXPECT_TRUE(RemoveFile(folder.File("manual.bak")));
    // Removing a file that is already gone reports failure.
    EXPECT_FALSE(RemoveFile(folder.File("manual.bak")));
    EXPECT_EQ(ListFolder(folder.Path(), "*.bak").size(), 3u);
}

TEST(FileSystemTest, ListFolderListsInNameOrderAsNtfsDoes) {
    test::CTempFolder folder;
    // Upper-cased UTF-16 units, ordinal: '_' after 'Z', 'É' after '_', a surrogate pair before
    // a full-width letter; names only Linux tells apart by their bytes.
    const std::vector<std::string> ordered = {
        "A.desc", "a.desc",  "b.desc",          "F.desc",          "Z.desc",          "_x.desc",
        "É.desc", "é2.desc", "定时备份-1.desc", "自动备份-1.desc", "\U0001F600.desc", "ｚ.desc"};
    // Created in reverse, so that a listing in order of creation would not pass by chance. Sorting
    // by plain UTF-8 bytes fails too: it puts '_' (0x5F) before 'b' (0x62), and the emoji (first
    // byte 0xF0) after the full-width letter (0xEF), while in UTF-16 the emoji's 0xD83D comes
    // first.
    for (auto name = ordered.rbegin(); name != ordered.rend(); ++name)
        WriteText(folder.File(*name), "");
    WriteText(folder.File("other.bak"), "");
    EXPECT_EQ(ListFolder(folder.Path(), "*.desc"), ordered);
}

TEST(FileSystemTest, ReadWholeFileStopsAtTheLimit) {
    test::CTempFolder folder;
    WriteText(folder.File("f"), std::string(300, 'x'));
    // A file over the limit is cut, not refused: of 300 bytes the first 255 come back. A caller
    // that must tell a cut file from a whole one cannot do so from the value alone.
    EXPECT_EQ(ReadWholeFile(folder.File("f"), 255)->size(), 255u);
    EXPECT_EQ(ReadWholeFile(folder.File("f"), 1000)->size(), 300u);
    EXPECT_FALSE(ReadWholeFile(folder.File("none"), 10).has_value());
}

TEST(FileSystemTest, ReadFileWithCreationTimeGivesBothFromOneOpen) {
    test::CTempFolder folder;
    WriteText(folder.File("f"), std::string(300, 'x'));
    WriteText(folder.File("empty"), "");
    // The expected size is the smaller of file length and limit. An empty file still gives a
    // value, with no bytes in it, whereas a missing file gives none.
    for (const auto& [name, limit, size] :
         {std::tuple{"f", 255u, 255u}, {"f", 1000u, 300u}, {"empty", 10u, 0u}}) {
        const auto file = ReadFileWithCreationTime(folder.File(name), limit);
        ASSERT_TRUE(file.has_value()) << name;
        EXPECT_EQ(file->bytes, std::string(size, 'x')) << name;
        EXPECT_EQ(file->created, FileCreationTime(folder.File(name))) << name;
    }
    EXPECT_FALSE(ReadFileWithCreationTime(folder.File("none"), 10).has_value());
}

TEST(FileSystemTest, OnlyARegularFileOfItsOwnIsReadWhereOthersMayWrite) {
    test::CTempFolder folder;
    WriteText(folder.File("plain"), "text");
    test::CFifo fifo(folder.File("fifo"));
    ASSERT_TRUE(fifo.Made());
    std::filesystem::create_symlink("/dev/zero", folder.File("to-zero"));
    std::filesystem::create_symlink("/dev/tty", folder.File("to-tty"));
    std::filesystem::create_symlink(folder.File("plain"), folder.File("to-plain"));
    std::filesystem::create_directory(folder.File("folder"));
    EXPECT_EQ(ReadPlainFile(folder.File("plain"), 100), "text");
    EXPECT_EQ(ReadFileWithCreationTime(folder.File("plain"), 100)->bytes, "text");
    // Everything here must be refused, not read up to the limit. Opening a FIFO for plain reading
    // waits for a writer, and /dev/zero never ends. The link "to-plain" is refused although it
    // leads to a regular file, so the check concerns the path itself and not what it points to.
    for (const std::string& path :
         {folder.File("fifo"), folder.File("to-zero"), folder.File("to-tty"),
          folder.File("to-plain"), folder.File("folder"), std::string("/dev/zero"),
          folder.File("none")}) {
        EXPECT_FALSE(ReadPlainFile(path, 100).has_value()) << path;
        EXPECT_FALSE(ReadFileWithCreationTime(path, 100).has_value()) << path;
    }
    EXPECT_FALSE(fifo.Released());
}

// A backup is never changed once written, and copies (cp -a, rsync -t, the mirror's) are born
// anew but keep the change time: the earlier of the two is the backup's own date.
TEST(FileSystemTest, ABackupIsDatedByTheEarlierOfItsBirthAndItsLastChange) {
    test::CTempFolder folder;
    // Taken before any file is made, so it serves as a mark: a file dated before it cannot have
    // been dated by its birth.
    const auto born = FileCreationTime(folder.Path());
    ASSERT_TRUE(born.has_value());
    struct Row {
        const char* name;
        std::chrono::hours changedAfterNow;
        bool datedByChange;
    };
    for (const Row& row : {Row{"copy-of-a-day-old-backup", -std::chrono::hours(24), true},
                           Row{"changed-a-day-after-birth", std::chrono::hours(24), false}}) {
        const std::string path = folder.File(row.name);
        WriteText(path, "x");
        const auto changed = std::filesystem::file_time_type::clock::now() + row.changedAfterNow;
        std::filesystem::last_write_time(path, changed);
        // The epoch of file_clock is up to the library, so the time is moved to the system clock
        // before its seconds are counted.
        const std::int64_t changedTime =
            UnixToFileTime(std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::file_clock::to_sys(changed).time_since_epoch())
                               .count());
        const auto dated = FileCreationTime(path);
        ASSERT_TRUE(dated.has_value()) << row.name;
        if (row.datedByChange) {
            EXPECT_LT(*dated, *born) << row.name;
            // changedTime has lost its fraction of a second, so the date may be later by up to one
            // second, which is 10'000'000 ticks.
            EXPECT_LE(*dated - changedTime, 10'000'000) << row.name;
        } else {
            // The change lies a day ahead, so the date must be the birth, far more than a second
            // earlier.
            EXPECT_LT(*dated, changedTime - 10'000'000) << row.name;
        }
        EXPECT_EQ(ReadFileWithCreationTime(path, 10)->created, dated) << row.name;
    }
}

TEST(FileSystemTest, ACheckedCopyKeepsTheDateOfItsOriginal) {
    test::CTempFolder from;
    test::CTempFolder to;
    WriteText(from.File("old.bak"), std::string(3 << 20, 'b'));
    // The copy is born now, so its date can equal the original's only if this older change time is
    // carried over to it.
    std::filesystem::last_write_time(
        from.File("old.bak"),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    CCheckedCopy copy;
    ASSERT_EQ(copy.Write(from.File("old.bak"), to.File("old.bak"), 0600, [] {}).failed,
              CopyStep::None);
    ASSERT_EQ(copy.Name().failed, CopyStep::None);
    EXPECT_EQ(FileCreationTime(to.File("old.bak")), FileCreationTime(from.File("old.bak")));
    // Compared exactly, so a copy that kept only whole seconds would fail whenever the original's
    // time has a fraction.
    EXPECT_EQ(std::filesystem::last_write_time(to.File("old.bak")),
              std::filesystem::last_write_time(from.File("old.bak")));
}

TEST(FileSystemTest, CreationTimeIsNow) {
    test::CTempFolder folder;
    const auto before = std::chrono::system_clock::now();
    WriteText(folder.File("f"), "x");
    const auto seconds = [](auto point) {
        return std::chrono::duration_cast<std::chrono::seconds>(point.time_since_epoch()).count();
    };
    const auto created = FileCreationTime(folder.File("f"));
    ASSERT_TRUE(created.has_value());
    // The seconds are cut to whole numbers and file timestamps may lag behind system_clock a
    // little, so each bound is moved out by one second.
    EXPECT_GE(*created, UnixToFileTime(seconds(before) - 1));
    EXPECT_LE(*created, UnixToFileTime(seconds(std::chrono::system_clock::now()) + 1));
    EXPECT_FALSE(FileCreationTime(folder.File("none")).has_value());
}

// A machine's mount table and block devices: a system disk with /boot, an EFI partition, a data
// disk, a USB stick, a read-only snap, a network share and the pseudo file systems.
class FixedDrivesTest : public ::testing::Test {
protected:
    // Mimics /sys/block: a folder per disk with its number and removable flag, and partitions
    // nested below with a number alone. Whether a partition is removable can therefore be told
    // only from the disk above it: 8:17 is sdb1, and sdb says 1.
    FixedDrivesTest() {
        for (const auto& [device, number, removable] : {std::tuple{"sda", "8:0", "0"},
                                                        {"sdb", "8:16", "1"},
                                                        {"nvme0n1", "259:0", "0"},
                                                        {"loop0", "7:0", "0"}}) {
            Sys(device, "dev", number);
            Sys(device, "removable", removable);
        }
        for (const auto& [partition, number] : {std::pair{"sda/sda1", "8:1"},
                                                {"sda/sda2", "8:2"},
                                                {"sda/sda3", "8:3"},
                                                {"sda/sda4", "8:4"},
                                                {"sda/sda5", "8:5"},
                                                {"sda/sda6", "8:6"},
                                                {"sdb/sdb1", "8:17"},
                                                {"nvme0n1/nvme0n1p1", "259:1"}})
            Sys(partition, "dev", number);
    }
    // Values end in a newline, as they do in sysfs, so the reader has to cope with it.
    void Sys(const std::string& device, const std::string& file, const std::string& value) {
        std::filesystem::create_directories(m_folder.File("block/" + device));
        WriteText(m_folder.File("block/" + device + "/" + file), value + "\n");
    }
    // Both inputs come from the test, so the result does not depend on what the machine has
    // mounted.
    std::vector<std::string> Drives(const std::string& mountInfo) const {
        return FixedDrivesOf(mountInfo, m_folder.File("block"));
    }

    test::CTempFolder m_folder;
};

TEST_F(FixedDrivesTest, OnlyLocalWritableFixedDrivesOutsideBootCount) {
    // Dropped are the pseudo file systems and the share, /boot and /boot/efi, the stick (8:17),
    // the read-only snap, and /home, a subfolder of 8:2 already counted as "/". /ro-mount is
    // read-only by its mount options, /bootleg by the options of its file system after the dash.
    const std::string mountInfo =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
        "23 22 0:21 / /proc rw,nosuid,nodev,noexec shared:12 - proc proc rw\n"
        "24 22 0:22 / /sys rw,nosuid - sysfs sysfs rw\n"
        "25 22 0:5 / /dev rw,nosuid - devtmpfs udev rw,size=4000k\n"
        "26 22 0:25 / /run rw,nosuid,nodev - tmpfs tmpfs rw,mode=755\n"
        "27 22 8:1 / /boot rw,relatime shared:30 - ext4 /dev/sda1 rw\n"
        "28 27 8:3 / /boot/efi rw,relatime shared:31 - vfat /dev/sda3 rw,fmask=0077\n"
        "29 22 259:1 / /srv/data\\040store rw,relatime - xfs /dev/nvme0n1p1 rw\n"
        "30 22 8:17 / /media/user/STICK rw,nosuid,nodev - vfat /dev/sdb1 rw\n"
        "31 22 7:0 / /snap/core/17 ro,nodev,relatime - squashfs /dev/loop0 ro\n"
        "32 22 0:40 / /mnt/share rw,relatime - nfs4 server:/export rw,vers=4.2\n"
        "33 22 8:2 /home /home rw,relatime - ext4 /dev/sda2 rw\n"
        "34 22 0:33 / /data2 rw,relatime - btrfs /dev/sda4 rw,subvolid=5\n"
        "35 22 8:5 / /ro-mount ro,relatime - ext4 /dev/sda5 rw\n"
        "36 22 8:6 / /bootleg rw,relatime - ext4 /dev/sda6 ro\n"
        "37 22 8:4 / /bootstrap rw,relatime - ext4 /dev/sda4 rw\n"
        "38 22 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
        "not a mount line\n";
    // "/" is mounted twice but listed once, and the result is sorted rather than in table order.
    // "/bootstrap" stays, so excluding /boot must respect the end of a path component. The \040 in
    // the table becomes a space. "/data2" has the number 0:33, which no device file holds, and
    // counts all the same.
    EXPECT_EQ(Drives(mountInfo),
              (std::vector<std::string>{"/", "/bootstrap", "/data2", "/srv/data store"}));
}

TEST_F(FixedDrivesTest, ARemovableDiskIsToldByItsNameWhereItsNumberIsNotItsOwn) {
    // Btrfs reports a number of its own, 0:50 here, which matches nothing in the tree. Only the
    // source /dev/sdb1 leads to sdb and its removable flag.
    const std::string stick = "40 22 0:50 / /media/stick rw - btrfs /dev/sdb1 rw\n";
    EXPECT_EQ(Drives(stick), std::vector<std::string>{});
    // A disk that /sys/block does not know counts as fixed.
    EXPECT_EQ(Drives("41 22 8:99 / /mnt/x rw - ext4 /dev/sdz1 rw\n"),
              std::vector<std::string>{"/mnt/x"});
}

TEST(FileSystemTest, DrivesAreMountedFolders) {
    // Read from the running machine, so the checks cover only what must hold between the results,
    // not particular paths.
    const auto drives = FixedDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_TRUE(std::is_sorted(drives.begin(), drives.end()));
    const std::string system = SystemDrive();
    EXPECT_NE(std::find(drives.begin(), drives.end(), system), drives.end());
    for (const auto& drive : drives) EXPECT_TRUE(IsDirectory(drive)) << drive;
    // A failed query becomes 0 and so fails the check, just as a drive with no free space would.
    EXPECT_GT(FreeBytes(system).value_or(0), 0u);
    EXPECT_FALSE(FreeBytes("/no/such/folder").has_value());
}

}  // namespace
}  // namespace ledgerhub::platform
