// providerctl, the built program, on a data folder of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/provider/ProviderFixture.h"

namespace ledgerhub::test {
namespace {

class ProviderCtlTest : public CProviderTest {
protected:
    // For commands that must succeed: a non-zero exit code or any error output fails the test, and
    // the standard output is returned for comparison. The argument list must not be empty, because
    // the message uses its first entry. Commands expected to fail go through Ctl directly.
    std::string Run(const std::vector<std::string>& arguments) {
        const auto run = Ctl(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.errors;
        EXPECT_EQ(run.errors, "");
        return run.output;
    }
};

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened reads
// as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(ProviderCtlTest, EachCommandDoesItsWork) {
    const std::string master = ReadFile(Data() + "master.mdf");
    // The fixture's folder is already initialised, so this second init must leave master.mdf
    // exactly as it was.
    Run({"init"});
    EXPECT_EQ(ReadFile(Data() + "master.mdf"), master);
    // Each row is name, id, state and file path, separated by tabs. The highest id here is 6,
    // which is why Shop_2 gets 7 below.
    EXPECT_EQ(Run({"databases"}), "master\t1\tONLINE\t" + Data() + "master.mdf\n" +
                                      "VRN_Data\t5\tONLINE\t" + Data() + "VRN_Data.mdf\n" +
                                      "VRN_Demo\t6\tONLINE\t" + Data() + "VRN_Demo.mdf\n");

    Run({"create-db", "Shop_2"});
    // The lower-case literal finds the row and the stored spelling comes back, so names compare
    // without regard to case.
    EXPECT_EQ(Run({"query", "Shop_2",
                   "select dbid, name from master..sysdatabases where "
                   "name = 'shop_2'"}),
              "7\tShop_2\n");
    EXPECT_EQ(Run({"query", "Shop_2", "select dbversion from tblUpdate order by ID desc; "}),
              "4.0.1\n");
    // NULL prints as an empty field, which leaves two tabs in a row after the shop name's column
    // is followed by nothing.
    EXPECT_EQ(Run({"query", "VRN_Data", "select 1, N'店', null union all select 2, 'b', 3.5"}),
              "1\t店\t\n2\tb\t3.5\n");
    EXPECT_EQ(Run({"exec", "Shop_2", "insert into tblProduct(Code, Name) values ('c', 'n')"}), "");
    EXPECT_EQ(Run({"query", "Shop_2", "select count(*) from tblProduct"}), "1\n");

    // The backup goes beside the data folder, and it has to be made and verified before the drop,
    // while Shop_2 still exists.
    const std::string backup = Root() + "shop.bak";
    Run({"exec", "master", "BACKUP DATABASE [Shop_2] TO DISK = N'" + backup + "' WITH NOFORMAT"});
    Run({"exec", "master", "RESTORE VERIFYONLY FROM DISK = N'" + backup + "'"});
    Run({"drop-db", "Shop_2"});
    EXPECT_FALSE(std::filesystem::exists(Data() + "Shop_2.mdf"));
    EXPECT_EQ(Run({"databases"}).find("Shop_2"), std::string::npos);

    Run({"exec", "master", "exec sp_addlogin 'Clerk','clerk pass'"});
    Run({"exec", "master", "exec sp_addlogin 'Boss','boss-pass'"});
    Run({"exec", "master", "exec sp_addsrvrolemember 'Boss', sysadmin"});
    Run({"exec", "master", "exec sp_addsrvrolemember 'Boss', 'dbcreator'"});
    // The expected text is sorted, not in order of creation: Boss was added after Clerk, and
    // dbcreator after sysadmin. A login without roles still gets its tab, so Clerk's line ends in
    // one.
    EXPECT_EQ(Run({"logins"}), "Boss\tdbcreator,sysadmin\nClerk\t\n");
    // check-login answers through its exit code. A wrong password and an unknown name both give 1,
    // so the code alone does not tell them apart.
    EXPECT_EQ(Ctl({"check-login", "Clerk", "clerk pass"}).exitCode, 0);
    EXPECT_EQ(Ctl({"check-login", "Clerk", "boss-pass"}).exitCode, 1);
    EXPECT_EQ(Ctl({"check-login", "Nobody", "clerk pass"}).exitCode, 1);

    const auto help = Ctl({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("usage: providerctl", 0), 0u);
}

TEST_F(ProviderCtlTest, BadInputGetsOneLineAndChangesNothing) {
    // The rows cover a missing or unknown command, too many or too few arguments, names with a
    // path separator or leading dots, names already taken (MASTER differs from master just in
    // case), databases that do not exist, and statements that are malformed or cannot be carried
    // out.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"init", "extra"},
        {"create-db"},
        {"create-db", "a/b"},
        {"create-db", "..hidden"},
        {"create-db", "VRN_Data"},
        {"create-db", "MASTER"},
        {"drop-db", "master"},
        {"drop-db", "Nothing"},
        {"query", "VRN_Data"},
        {"query", "Nothing", "select 1"},
        {"query", "VRN_Data", "select from"},
        {"query", "VRN_Data", "select 1; select 2"},
        {"exec", "master", "RESTORE VERIFYONLY FROM DISK = '/nothing.bak'"},
        {"exec", "master", "exec sp_addlogin 'x'"},
        {"check-login", "only-name"},
    };
    for (const auto& arguments : cases) {
        const auto run = Ctl(arguments);
        // The first row has no arguments, so there is no first entry to show.
        const std::string shown = arguments.empty() ? "(none)" : arguments[0];
        EXPECT_NE(run.exitCode, 0) << shown;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(run.output, "") << shown;
    }
    // Checked once after the whole list, so a file left by any row fails here. Names are sorted by
    // byte value, which puts the capital V before the small m.
    EXPECT_EQ(FilesIn(Data()),
              (std::vector<std::string>{"VRN_Data.mdf", "VRN_Demo.mdf", "master.mdf"}));
    EXPECT_EQ(FilesIn(Root()), (std::vector<std::string>{"data"}));
}

TEST_F(ProviderCtlTest, ReportsAFolderWithoutMaster) {
    // Points the variable at a folder that does not exist, replacing the value already set. The
    // last check requires that none of the commands created it while failing.
    setenv("VRNSQL_DATA", (Root() + "empty/").c_str(), 1);
    for (const std::string command : {"databases", "logins"}) {
        const auto run = Ctl({command});
        EXPECT_EQ(run.exitCode, 1) << command;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(Ctl({"check-login", "a", "b"}).exitCode, 1);
    EXPECT_EQ(Ctl({"query", "master", "select 1"}).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(Root() + "empty"));
}

}  // namespace
}  // namespace ledgerhub::test
