#include "ledgerhub/platform/PartialFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProcessList.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::platform {
namespace {

// No process has this id (the kernel's ids stay far below it).
const std::string kGone = "2147483646";

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Runs a program to its end.
void RunToEnd(const std::vector<std::string>& arguments, const test::CTempFolder& folder) {
    test::CChildProcess child;
    ASSERT_TRUE(child.Start(arguments, folder.File("stderr")));
    ASSERT_EQ(child.Wait(std::chrono::minutes(2)), 0) << arguments[0];
    RemoveFile(folder.File("stderr"));
}

// Another process that holds the lock on path as a writer does, until it is killed.
class CLockHolder {
public:
    CLockHolder(const std::string& path, const test::CTempFolder& folder) {
        // The mark is made once flock(1), which shares the lock while it runs, has ended: from
        // then on the child alone holds it.
        const std::string held = folder.File("held");
        EXPECT_TRUE(m_child.Start(
            {"/bin/sh", "-c", "exec 9<\"$0\" && flock 9 && : >\"$1\" && exec sleep 600", path,
             held},
            folder.File("stderr")));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!PathExists(held) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CPartialFile probe;
        EXPECT_FALSE(probe.Hold(path));
    }
    void Kill() {
        m_child.Terminate();
        EXPECT_TRUE(m_child.Wait(std::chrono::minutes(2)).has_value());
    }

private:
    test::CChildProcess m_child;
};

TEST(PartialFileTest, NamesAreShortInTheTargetsFolderAndDifferEachTime) {
    const std::string longName = std::string(251, 'n') + ".bak";
    for (const std::string& target : {std::string("/backups/店铺.bak"), "/backups/" + longName}) {
        const std::string name = PartialFileName(target);
        const std::string prefix = "/backups/.partial-";
        ASSERT_EQ(name.size(), prefix.size() + 16 + 4) << name;
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        EXPECT_EQ(name.substr(prefix.size(), 16).find_first_not_of("0123456789abcdef"),
                  std::string::npos);
        // SQLite's VFS takes a name with a '-' after its last '.' for a database's journal.
        EXPECT_TRUE(name.ends_with(".tmp"));
        EXPECT_NE(PartialFileName(target), name);
    }
}

TEST(PartialFileTest, RemovesTheFilesOfOurNamingThatNobodyHolds) {
    test::CTempFolder folder;
    const std::string self = std::to_string(ThisProcessId());
    const std::string unheld = PartialFileName(folder.File("a.bak")).substr(folder.Path().size());
    const std::string held = PartialFileName(folder.File("b.bak")).substr(folder.Path().size());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {unheld, true},
        {".partial-0123456789abcdef.tmp", true},
        // Earlier versions' naming: a killed writer of the same process id as this one, as a
        // console in a container always has.
        {"自动备份-1.bak.partial" + self + "-0123456789ab.tmp", true},
        {"x.partial" + kGone + "-000000000000.tmp", true},
        {held, false},
        {".partial-0123456789ABCDEF.tmp", false},
        {".partial-0123456789abcde.tmp", false},
        {".partial-0123456789abcdef0.tmp", false},
        {".partial-0123456789abcdef.tmp.bak", false},
        {"x.partial-0123456789abcdef.tmp", false},
        {"x.partial" + kGone + "-0123456789AB.tmp", false},
        {"x.partial" + kGone + "-0123456789abc.tmp", false},
        {"x.partial" + kGone + "0123456789ab.tmp", false},
        {"x.partial0-0123456789ab.tmp", false},
        {".partial" + kGone + "-0123456789ab.tmp", false},
        {"x.partial.tmp", false},
        {"x.bak", false},
    };
    for (const Case& c : cases) Touch(folder.File(c.name));
    CPartialFile writer;
    ASSERT_TRUE(writer.Hold(folder.File(held)));
    // Entries of our naming that are no plain files: a folder, a link to a file nobody holds and
    // a FIFO without a writer, which would block an open that waits.
    const std::string notFiles[] = {".partial-00000000000000d1.tmp",
                                    ".partial-00000000000000f1.tmp",
                                    ".partial-0000000000000011.tmp"};
    ASSERT_TRUE(CreateFolder(folder.File(notFiles[0])));
    Touch(folder.File("linked"));
    std::filesystem::create_symlink(folder.File("linked"), folder.File(notFiles[1]));
    RunToEnd({"/usr/bin/mkfifo", folder.File(notFiles[2])}, folder);

    EXPECT_EQ(RemoveStalePartialFiles(folder.Path()), 4);
    for (const Case& c : cases) EXPECT_EQ(PathExists(folder.File(c.name)), !c.removed) << c.name;
    for (const std::string& name : notFiles) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder.File(name))))
            << name;
    }
    EXPECT_TRUE(IsPlainFile(folder.File("linked")));
    EXPECT_EQ(RemoveStalePartialFiles(folder.File("missing")), 0);

    // Released, it is a leftover like any other.
    writer.Release();
    EXPECT_EQ(RemoveStalePartialFiles(folder.Path()), 1);
    EXPECT_FALSE(PathExists(folder.File(held)));
}

TEST(PartialFileTest, AWriterKilledWhileHoldingItsFileLeavesALeftover) {
    test::CTempFolder folder;
    const std::string partial = PartialFileName(folder.File("店铺.bak"));
    Touch(partial);
    CLockHolder writer(partial, folder);
    EXPECT_EQ(RemoveStalePartialFiles(folder.Path()), 0);
    EXPECT_TRUE(PathExists(partial));
    writer.Kill();
    EXPECT_EQ(RemoveStalePartialFiles(folder.Path()), 1);
    EXPECT_FALSE(PathExists(partial));
}

TEST(PartialFileTest, AWriterWhoseFileACleanerTookFirstGivesUp) {
    test::CTempFolder folder;
    const std::string partial = PartialFileName(folder.File("店铺.bak"));
    Touch(partial);
    // The cleaner came between the writer's create and its lock.
    ASSERT_TRUE(RemoveIfAbandoned(partial));
    CPartialFile writer;
    EXPECT_FALSE(writer.Hold(partial));

    // A file held is no cleaner's; nor is a link or a folder anybody's to hold.
    Touch(partial);
    ASSERT_TRUE(writer.Hold(partial));
    EXPECT_FALSE(RemoveIfAbandoned(partial));
    CPartialFile second;
    EXPECT_FALSE(second.Hold(partial));
    std::filesystem::create_symlink(partial, folder.File("link"));
    EXPECT_FALSE(second.Hold(folder.File("link")));
    EXPECT_FALSE(second.Hold(folder.Path()));
    EXPECT_TRUE(PathExists(partial));
}

}  // namespace
}  // namespace ledgerhub::platform
