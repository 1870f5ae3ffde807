// The data folder as the provider keeps it: owner-only, and cleared of the temporaries that
// killed backups, restores and builds left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProcessList.h"
#include "tests/provider/ProviderFixture.h"

namespace ledgerhub::test {
namespace {

// No process has this id (the kernel's ids stay far below it).
constexpr const char* kGoneWriter = "2147483646";

class DataFolderUpkeepTest : public CProviderTest {
protected:
    void ExpectOwnerOnly() const {
        EXPECT_EQ(platform::FileMode(Data()), 0700u);
        for (const std::string& name : FilesIn(Data())) {
            EXPECT_EQ(platform::FileMode(Data() + name), 0600u) << name;
        }
    }
};

TEST_F(DataFolderUpkeepTest, MakesTheFolderAndItsDatabasesOwnerOnly) {
    // Made by providerctl init in another process.
    ExpectOwnerOnly();
    EXPECT_EQ(FilesIn(Data()),
              (std::vector<std::string>{"VRN_Data.mdf", "VRN_Demo.mdf", "master.mdf"}));

    // Restored files too.
    ASSERT_TRUE(Connect(u"master"));
    const std::string backup = Root() + "demo.bak";
    ASSERT_EQ(BackupOrRestore("BACKUP DATABASE [VRN_Demo] TO DISK = N'" + backup + "'"), 100);
    ASSERT_EQ(BackupOrRestore("RESTORE DATABASE [VRN_Copy] FROM DISK = N'" + backup + "'"), 100);
    ASSERT_TRUE(Connect(u"VRN_Copy"));
    ASSERT_EQ(Execute(u"insert into tblUpdate(dbversion) values('x')"), 1);
    ExpectOwnerOnly();
}

TEST_F(DataFolderUpkeepTest, TightensAnExistingFolderAtFirstUse) {
    std::filesystem::permissions(Data(), std::filesystem::perms(0755));
    for (const std::string& name : FilesIn(Data())) {
        std::filesystem::permissions(Data() + name, std::filesystem::perms(0644));
    }
    ASSERT_TRUE(Connect(u"VRN_Data"));
    ExpectOwnerOnly();
}

TEST_F(DataFolderUpkeepTest, RemovesOnlyTheTemporariesNobodyWrites) {
    const std::string gone = kGoneWriter;
    const std::string self = std::to_string(platform::ThisProcessId());
    const std::string held =
        platform::PartialFileName(Data() + "VRN_Demo.mdf").substr(Data().size());
    const std::vector<std::string> stale = {
        platform::PartialFileName(Data() + "VRN_Data.mdf").substr(Data().size()),
        // Earlier versions' naming: a killed restore, flush and build. The first had the process
        // id this one has, as a console in a container always has.
        "VRN_Data.mdf.partial" + self + "-0123456789ab.tmp",
        ".ledgerhub-sync.partial" + gone + "-abcdefabcdef.tmp",
        "master.mdf.partial" + gone + "-000000000000.tmp",
    };
    const std::vector<std::string> kept = {
        held,                        // still being written
        "VRN_Data.mdf.partial.tmp",  // not of our naming
        "notes.partial" + gone + "-0123456789ab.tmp.bak",
        "notes.partial" + gone + "-0123456789AB.tmp",
        "notes.partial" + gone + "-0123456789a.tmp",
        "notes.partial-" + gone + "-0123456789ab.tmp",
        ".partial-0123456789abcdef0.tmp",
        "report.tmp",
    };
    for (const auto* names : {&stale, &kept}) {
        for (const std::string& name : *names) std::ofstream(Data() + name) << "x";
    }
    platform::CPartialFile writer;
    ASSERT_TRUE(writer.Hold(Data() + held));
    const std::string folderOfOurNaming = ".partial-0123456789abcdef.tmp";
    std::filesystem::create_directory(Data() + folderOfOurNaming);

    ASSERT_TRUE(Connect(u"master"));
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(),
                    {folderOfOurNaming, "VRN_Data.mdf", "VRN_Demo.mdf", "master.mdf"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(Data()), expected);
}

}  // namespace
}  // namespace ledgerhub::test
