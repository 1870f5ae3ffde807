// DBCC CHECKDB through the provider ABI: SQLite's integrity_check of a real database, found
// sound or with its findings, and refused wherever a name or a caller may not be served.

#include <gtest/gtest.h>

#include "tests/provider/ProviderFixture.h"
#include "tests/support/IndexDamage.h"

namespace ledgerhub::test {
namespace {

class IntegrityCheckTest : public CProviderTest {};

TEST_F(IntegrityCheckTest, SoundDatabaseAnswersOkInEveryNameForm) {
    ASSERT_TRUE(Connect(u"master"));
    for (const std::u16string statement :
         {u"DBCC CHECKDB ([VRN_Data]) WITH NO_INFOMSGS", u"dbcc checkdb('VRN_Data')",
          u"DBCC CHECKDB (vrn_demo)", u"DBCC CHECKDB (master)"}) {
        EXPECT_EQ(Narrow(Text(statement)), "ok") << Narrow(statement);
    }
    // A store database's own connection may check another one.
    ASSERT_TRUE(Connect(u"VRN_Demo"));
    EXPECT_EQ(Narrow(Text(u"DBCC CHECKDB ([VRN_Data])")), "ok");
}

TEST_F(IntegrityCheckTest, IndexThatNoLongerMatchesItsTableIsFound) {
    ASSERT_TRUE(DamageAnIndex(Data() + "VRN_Data.mdf"));
    ASSERT_TRUE(Connect(u"master"));
    const std::string found = Narrow(Text(u"DBCC CHECKDB ([VRN_Data]) WITH NO_INFOMSGS"));
    EXPECT_NE(found, "ok");
    EXPECT_NE(found.find(kDamagedIndexName), std::string::npos) << found;
    // Every finding, one a line, not only the first row.
    EXPECT_NE(found.find('\n'), std::string::npos) << found;
    EXPECT_EQ(Narrow(Text(u"DBCC CHECKDB ([VRN_Demo])")), "ok");
}

TEST_F(IntegrityCheckTest, RefusedWhereNothingMayBeChecked) {
    ASSERT_EQ(Ctl({"exec", "master", "exec sp_addlogin 'Clerk','clerk-pass'"}).exitCode, 0);
    ASSERT_TRUE(Connect(u"master"));
    // Unknown, not a file name, a path out of the data folder, too long.
    for (const std::u16string& statement : std::vector<std::u16string>{
             u"DBCC CHECKDB ([VRN_None])", u"DBCC CHECKDB ('../VRN_Data')",
             u"DBCC CHECKDB ('/tmp/x')", u"DBCC CHECKDB ([" + std::u16string(124, u'a') + u"])",
             u"DBCC CHECKDB VRN_Data"}) {
        EXPECT_EQ(Narrow(Text(statement)), "<untouched>") << Narrow(statement);
    }
    EXPECT_EQ(api.RunRestoreAndBackup(u"DBCC CHECKDB ([VRN_Data])"), 0);
    // A restoring database takes no connection, so it is not checked either.
    const std::string backup = Root() + "demo.bak";
    ASSERT_EQ(BackupOrRestore("BACKUP DATABASE [VRN_Demo] TO DISK = '" + backup + "'"), 100);
    ASSERT_EQ(BackupOrRestore("RESTORE DATABASE [VRN_Demo] FROM DISK = '" + backup +
                              "' WITH NORECOVERY, REPLACE"),
              100);
    EXPECT_EQ(Narrow(Text(u"DBCC CHECKDB ([VRN_Demo])")), "<untouched>");
    // A login without server rights runs no server statement.
    ASSERT_TRUE(api.Initialize2(u"127.0.0.1", u"VRN_Data", u"Clerk", u"clerk-pass"));
    EXPECT_EQ(Narrow(Text(u"DBCC CHECKDB ([VRN_Data])")), "<untouched>");
}

}  // namespace
}  // namespace ledgerhub::test
