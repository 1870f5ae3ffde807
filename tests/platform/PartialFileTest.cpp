#include "ledgerhub/platform/PartialFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProcessList.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::platform {
namespace {

// No process has this id (the kernel's ids stay far below it).
const std::string kGone = "2147483646";

TEST(PartialFileTest, NamesCarryTheWriterAndDifferEachTime) {
    const std::string first = PartialFileName("/backups/店铺.bak");
    const std::string prefix = "/backups/店铺.bak.partial" + std::to_string(ThisProcessId()) + "-";
    ASSERT_EQ(first.size(), prefix.size() + 12 + 4) << first;
    EXPECT_EQ(first.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(first.ends_with(".tmp"));
    EXPECT_NE(PartialFileName("/backups/店铺.bak"), first);
}

TEST(PartialFileTest, RemovesOnlyFilesOfOurNamingWhoseWriterIsGone) {
    test::CTempFolder folder;
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"自动备份-1.bak.partial" + kGone + "-0123456789ab.tmp", true},
        {"x.partial" + kGone + "-000000000000.tmp", true},
        {PartialFileName(folder.File("running.bak")).substr(folder.Path().size()), false},
        {"x.partial" + kGone + "-0123456789AB.tmp", false},
        {"x.partial" + kGone + "-0123456789a.tmp", false},
        {"x.partial" + kGone + "-0123456789abc.tmp", false},
        {"x.partial" + kGone + "0123456789ab.tmp", false},
        {"x.partial-" + kGone + "-0123456789ab.tmp", false},
        {"x.partial0-0123456789ab.tmp", false},
        {".partial" + kGone + "-0123456789ab.tmp", false},
        {"x.partial" + kGone + "-0123456789ab.tmp.bak", false},
        {"x.partial.tmp", false},
        {"x.bak", false},
    };
    for (const Case& c : cases) std::ofstream(folder.File(c.name)) << "x";
    ASSERT_TRUE(CreateFolder(folder.File("d.partial" + kGone + "-0123456789ab.tmp")));

    EXPECT_EQ(RemoveStalePartialFiles(folder.Path()), 2);
    for (const Case& c : cases) EXPECT_EQ(PathExists(folder.File(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(IsDirectory(folder.File("d.partial" + kGone + "-0123456789ab.tmp")));
    EXPECT_EQ(RemoveStalePartialFiles(folder.File("missing")), 0);
}

}  // namespace
}  // namespace ledgerhub::platform
