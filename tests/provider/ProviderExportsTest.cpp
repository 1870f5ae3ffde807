// The provider ABI with the statements ledgerhub sends, against the real embedded engine.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "ledgerhub/platform/HostInfo.h"
#include "tests/provider/ProviderFixture.h"

namespace ledgerhub::test {
namespace {

class ProviderExportsTest : public CProviderTest {};

TEST_F(ProviderExportsTest, ConnectsOnlyToThisMachineAndKnownDatabases) {
    // This machine's own name has to be accepted as well as the loopback names, so it is looked up
    // at run time.
    const std::u16string host = Wide(platform::HostName());
    struct Case {
        std::u16string server;
        std::u16string database;
        bool connects;
    };
    // Server and database names match without regard to case. The refused rows change one part at
    // a time: a foreign or empty server with a valid database, then a local server with an
    // unknown, empty or path-like database name.
    const Case cases[] = {
        {u"127.0.0.1", u"master", true},
        {u"localhost", u"VRN_Data", true},
        {u"LOCALHOST", u"vrn_demo", true},
        {host, u"VRN_Demo", true},
        {u"10.255.255.1", u"master", false},
        {u"example.com", u"master", false},
        {u"", u"master", false},
        {u"127.0.0.1", u"NoSuchDatabase", false},
        {u"127.0.0.1", u"", false},
        {u"127.0.0.1", u"../data/master", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(api.Initialize3(c.server.c_str(), c.database.c_str()), c.connects)
            << Narrow(c.server) << " " << Narrow(c.database);
        // A failed open leaves the thread without a connection.
        EXPECT_EQ(Scalar(u"select 7"), c.connects ? 7 : -1) << Narrow(c.database);
    }
    // The last row above left the thread unconnected, so Initialize has to succeed without a
    // connection.
    EXPECT_TRUE(api.Initialize());
}

TEST_F(ProviderExportsTest, AnswersTheCatalogueQueries) {
    ASSERT_TRUE(Connect(u"master"));
    EXPECT_EQ(Scalar(u"select dbid from sysdatabases where name='VRN_Data'"), 5);
    EXPECT_EQ(Scalar(u"select dbid from sysdatabases where name='VRN_Demo'"), 6);
    // No matching row gives 0, while a statement that fails gives -1. Callers can therefore tell
    // an absent database from an error.
    EXPECT_EQ(Scalar(u"select dbid from sysdatabases where name='VRN_Nothing'"), 0);
    EXPECT_EQ(Scalar(u"select dbid from master..sysdatabases where name=N'vrn_data'"), 5);
    EXPECT_EQ(Text(u"select filename from master..sysdatabases where name='VRN_Data'"),
              Wide(Data() + "VRN_Data.mdf"));
    EXPECT_EQ(Scalar(u"select count(1) Count from master..syslogins where name='VRNLomvarX'"), 0);
    // A store database reaches the catalogue too, read-only.
    ASSERT_TRUE(Connect(u"VRN_Data"));
    EXPECT_EQ(Scalar(u"select dbid from master..sysdatabases where name='VRN_Demo'"), 6);
    // The three-part name with dbo has to reach the same catalogue as the short form with two
    // dots.
    EXPECT_EQ(Scalar(u"select dbid from master.dbo.sysdatabases where name='master'"), 1);
    EXPECT_EQ(Execute(u"delete from master..sysdatabases_store"), -1);
    EXPECT_EQ(Text(u"select dbversion from tblUpdate order by ID desc; "), u"4.0.1");
}

TEST_F(ProviderExportsTest, ManagesLoginsWithTheirPasswords) {
    ASSERT_TRUE(Connect(u"master"));
    // Tries a login by opening a session with it. That replaces the thread's connection, so the
    // lambda then closes it and reconnects to master as the trusted user. Otherwise the next
    // statement would run as the tested login, or with no connection after a refusal.
    const auto accepts = [&](const char16_t* login, const char16_t* password) {
        const bool connected = api.Initialize2(u"127.0.0.1", u"master", login, password);
        api.CloseDBConnection();
        EXPECT_TRUE(Connect(u"master"));
        return connected;
    };
    EXPECT_GE(Execute(u"exec sp_addlogin 'VRNLomvarX','first-Pass'"), 0);
    // A name already taken and an empty password are both refused. The first-Pass check below
    // shows that the refused second call did not replace the password.
    EXPECT_EQ(Execute(u"exec sp_addlogin 'VRNLomvarX','again'"), -1);
    EXPECT_EQ(Execute(u"exec sp_addlogin 'Nobody',''"), -1);
    EXPECT_EQ(Scalar(u"select count(1) Count from master..syslogins where name='VRNLomvarX'"), 1);
    EXPECT_TRUE(accepts(u"VRNLomvarX", u"first-Pass"));
    // The login name ignores case but the password does not: first-pass with a small p is refused
    // below.
    EXPECT_TRUE(accepts(u"vrnlomvarx", u"first-Pass"));
    EXPECT_FALSE(accepts(u"VRNLomvarX", u"first-pass"));
    EXPECT_FALSE(accepts(u"Nobody", u"first-Pass"));

    // A null old password changes the password without proof of the old one. The doubled quote
    // stands for a single one, so the new password is second's, and the login name may be given
    // without quotes.
    EXPECT_GE(Execute(u"EXEC sp_password null,'second''s',VRNLomvarX"), 0);
    EXPECT_TRUE(accepts(u"VRNLomvarX", u"second's"));
    EXPECT_FALSE(accepts(u"VRNLomvarX", u"first-Pass"));
    // A wrong old password fails and changes nothing, which is why second's still works as the old
    // password in the next call.
    EXPECT_EQ(Execute(u"EXEC sp_password 'wrong','third',VRNLomvarX"), -1);
    EXPECT_GE(Execute(u"EXEC sp_password N'second''s',N'third','VRNLomvarX'"), 0);
    EXPECT_TRUE(accepts(u"VRNLomvarX", u"third"));
    EXPECT_EQ(Execute(u"EXEC sp_password null,'x',Nobody"), -1);

    EXPECT_EQ(Execute(u"exec sp_addsrvrolemember 'Nobody', sysadmin"), -1);
    EXPECT_EQ(Execute(u"exec sp_addsrvrolemember 'VRNLomvarX', kingofall"), -1);
    EXPECT_GE(Execute(u"exec sp_addsrvrolemember 'VRNLomvarX', sysadmin"), 0);
    // Granting a role twice is not an error, and the role is stored once: the listing below shows
    // a single sysadmin.
    EXPECT_GE(Execute(u"exec sp_addsrvrolemember 'VRNLomvarX', 'sysadmin'"), 0);
    const auto logins = Ctl({"logins"});
    EXPECT_EQ(logins.output, "VRNLomvarX\tsysadmin\n");
}

TEST_F(ProviderExportsTest, LoginWithoutSysadminMayNotRunServerStatements) {
    ASSERT_TRUE(Connect(u"master"));
    ASSERT_GE(Execute(u"exec sp_addlogin 'Clerk','clerk-pass'"), 0);
    ASSERT_GE(Execute(u"exec sp_addlogin 'Admin','admin-pass'"), 0);
    ASSERT_GE(Execute(u"exec sp_addsrvrolemember 'Admin', sysadmin"), 0);
    const std::string backup = Root() + "clerk.bak";
    // These cover managing logins and roles, dropping a database, making a backup, and reading or
    // changing the login table directly. The second and third would let Clerk take over Admin or
    // promote itself.
    const std::string statements[] = {
        "exec sp_addlogin 'Other','other-pass'",
        "EXEC sp_password null,'taken',Admin",
        "exec sp_addsrvrolemember 'Clerk', sysadmin",
        "drop database VRN_Demo",
        "BACKUP DATABASE [VRN_Demo] TO DISK = N'" + backup + "' WITH NOFORMAT",
        "update syslogins set name = 'Admin2'",
        "select password_hash from syslogins",
    };
    ASSERT_TRUE(api.Initialize2(u"127.0.0.1", u"master", u"Clerk", u"clerk-pass"));
    for (const std::string& statement : statements) {
        EXPECT_EQ(Execute(Wide(statement)), -1) << statement;
    }
    // RunRestoreAndBackup reports refusal as 0, not -1. The file check that follows makes sure
    // that a refused backup leaves nothing at the target path.
    EXPECT_EQ(BackupOrRestore("BACKUP DATABASE [VRN_Demo] TO DISK = N'" + backup + "'"), 0);
    EXPECT_FALSE(std::filesystem::exists(backup));
    // Counted from Clerk's own session, which may still read login names. Admin is still there, so
    // the rename above had no effect.
    EXPECT_EQ(Scalar(u"select count(1) Count from master..syslogins where name='Admin'"), 1);

    // The same statement from a sysadmin returns 100, which shows that the earlier 0 came from the
    // login and not from the statement.
    ASSERT_TRUE(api.Initialize2(u"127.0.0.1", u"master", u"Admin", u"admin-pass"));
    EXPECT_EQ(BackupOrRestore("BACKUP DATABASE [VRN_Demo] TO DISK = N'" + backup + "'"), 100);
}

TEST_F(ProviderExportsTest, NeverStoresAPassword) {
    // The strings are unusual enough not to turn up by chance in a binary file. They stand for a
    // replaced password, the current one and a failed guess, the last tried both as an old
    // password and at connection.
    const std::string passwords[] = {"Zq7-first-secret", "Zq7-second-secret", "Zq7-wrong-guess"};
    ASSERT_TRUE(Connect(u"master"));
    ASSERT_GE(Execute(Wide("exec sp_addlogin 'VRNLomvarX','" + passwords[0] + "'")), 0);
    ASSERT_GE(Execute(Wide("EXEC sp_password null,'" + passwords[1] + "',VRNLomvarX")), 0);
    EXPECT_EQ(Execute(Wide("EXEC sp_password '" + passwords[2] + "','x',VRNLomvarX")), -1);
    EXPECT_FALSE(
        api.Initialize2(u"127.0.0.1", u"master", u"VRNLomvarX", Wide(passwords[2]).c_str()));
    EXPECT_TRUE(
        api.Initialize2(u"127.0.0.1", u"VRN_Data", u"VRNLomvarX", Wide(passwords[1]).c_str()));
    EXPECT_EQ(Ctl({"check-login", "VRNLomvarX", passwords[1]}).exitCode, 0);
    api.CloseDBConnection();

    // Starting at Root() takes in the data folder and whatever else the provider or providerctl
    // may have written beside it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        for (const std::string& password : passwords) {
            const std::u16string wide = Wide(password);
            // The same text as raw UTF-16 bytes, two per unit. A copy kept in the form the ABI
            // receives would be missed by the UTF-8 search.
            const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
            EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
            EXPECT_EQ(bytes.find(utf16), std::string::npos) << entry.path();
        }
    }
}

TEST_F(ProviderExportsTest, RunsTheStoredCostProcedure) {
    ASSERT_TRUE(Connect(u"VRN_Data"));
    // Execute returns the number of rows changed: 2 here and 4 for the next insert.
    ASSERT_EQ(Execute(u"insert into tblProduct(ID, Code, Name) values (1, 'P1', N'茶杯'), "
                      u"(2, 'P2', 'Plate')"),
              2);
    // The dates lie on both sides of a month's end, so an off-by-one in the period shows up in the
    // cost. Product 2 has stock from 2025 alone and must stay at zero for the 2024 periods.
    ASSERT_EQ(Execute(u"insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice) values "
                      u"(1, '2024-02-10', 10, 2.0), (1, '2024-03-31', 30, 4.0), "
                      u"(1, '2024-04-01', 60, 10.0), (2, '2025-01-01', 5, 3.0)"),
              4);
    struct Case {
        std::u16string call;
        std::u16string cost1;
        std::u16string cost2;
        std::u16string stock1;
    };
    // The cost is the average price weighted by quantity, up to the end of the given month.
    // February has 10 at 2.0. March adds 30 at 4.0: (20 + 120) / 40 = 3.5. April adds 60 at 10.0:
    // (140 + 600) / 100 = 7.4. With -1,0 there is no limit on the period, so product 2 gets its
    // 3.0.
    const Case cases[] = {
        {u"exec proc_CaculateCostAll 2024,2", u"2.0", u"0.0", u"10.0"},
        {u"exec proc_CaculateCostAll 2024,3", u"3.5", u"0.0", u"40.0"},
        {u"EXEC dbo.proc_CaculateCostAll 2024, 4", u"7.4", u"0.0", u"100.0"},
        {u"exec proc_CaculateCostAll -1,0", u"7.4", u"3.0", u"100.0"},
    };
    for (const Case& c : cases) {
        EXPECT_GE(Execute(c.call), 0) << Narrow(c.call);
        EXPECT_EQ(Text(u"select CostPrice from tblProduct where ID = 1"), c.cost1);
        EXPECT_EQ(Text(u"select CostPrice from tblProduct where ID = 2"), c.cost2);
        EXPECT_EQ(Text(u"select Quantity from tblStock where ProductID = 1"), c.stock1);
    }
    // A procedure that fails half-way changes nothing.
    ASSERT_EQ(Execute(u"insert into sysprocedures values ('proc_Broken', '@A', "
                      u"'update tblProduct set Name = @A; insert into tblNothing values (1);')"),
              1);
    // After the broken procedure come too few arguments, too many, an unknown name and a number
    // too large for 64 bits.
    const std::u16string failing[] = {u"exec proc_Broken 'x'", u"exec proc_CaculateCostAll 2024",
                                      u"exec proc_CaculateCostAll 2024,3,1",
                                      u"exec proc_Unknown 1,2",
                                      u"exec proc_CaculateCostAll 99999999999999999999,1"};
    for (const std::u16string& call : failing) EXPECT_EQ(Execute(call), -1) << Narrow(call);
    // The name would be x if the update in proc_Broken had been kept.
    EXPECT_EQ(Text(u"select Name from tblProduct where ID = 1"), u"茶杯");
}

TEST_F(ProviderExportsTest, ReturnsTheFirstValueAsText) {
    ASSERT_TRUE(Connect(u"VRN_Data"));
    // The value takes eight UTF-16 units, since the emoji is a surrogate pair, and a ninth for the
    // terminator.
    ASSERT_EQ(Execute(u"insert into tblUpdate(dbversion) values (N'4.1-店铺😀')"), 1);
    struct Case {
        std::u16string query;
        int units;
        std::u16string expected;
    };
    // The size counts the terminator, so 4 units leave room for three characters and 1 unit for
    // none. With 8 units seven would fit, but the seventh is the first half of the emoji, so the
    // text stops after six. A NULL value writes an empty string, whereas no row, an error or a
    // procedure call leaves the buffer alone.
    const Case cases[] = {
        {u"select dbversion from tblUpdate order by ID desc; ", 256, u"4.1-店铺😀"},
        {u"select dbversion from tblUpdate order by ID desc", 4, u"4.1"},
        {u"select dbversion from tblUpdate order by ID desc", 8, u"4.1-店铺"},  // no half pair
        {u"select dbversion from tblUpdate order by ID desc", 1, u""},
        {u"select 42", 256, u"42"},
        {u"select null", 256, u""},
        {u"select dbversion from tblUpdate where ID < 0", 256, u"<untouched>"},
        {u"select nothing from nowhere", 256, u"<untouched>"},
        {u"exec proc_CaculateCostAll 2024,1", 256, u"<untouched>"},
    };
    // The marker is 11 units long, so index 11 becomes its terminator. The # filler runs to 300,
    // past the largest size passed, so a write beyond the limit is noticed.
    std::u16string original = u"<untouched>";
    original.resize(300, u'#');
    original[11] = u'\0';
    for (const Case& c : cases) {
        std::u16string buffer = original;
        api.RunSQLScript2(c.query.c_str(), buffer.data(), c.units);
        EXPECT_EQ(buffer.substr(0, buffer.find(u'\0')), c.expected) << Narrow(c.query);
        // Nothing at or beyond outUnits is written.
        EXPECT_EQ(buffer.substr(c.units), original.substr(c.units)) << Narrow(c.query);
    }
}

TEST_F(ProviderExportsTest, AppendsToTheOperationLog) {
    ASSERT_TRUE(Connect(u"VRN_Data"));
    EXPECT_EQ(api.SysBLL_AddOperateInfo(u"3300", false, u"0"), 1);
    EXPECT_EQ(api.SysBLL_AddOperateInfo(u"3302", true, u"踢出"), 1);
    EXPECT_EQ(Scalar(u"select count(*) from tblOperateInfo"), 2);
    // Joining the columns checks the whole row with one call. ID descending picks the later entry,
    // whose true flag is stored as 1.
    EXPECT_EQ(Text(u"select Code || '|' || Flag || '|' || Info from tblOperateInfo order by ID "
                   u"desc"),
              u"3302|1|踢出");
    const std::string time = Narrow(Text(u"select Time from tblOperateInfo"));
    // A d stands for any digit and other characters for themselves. The lengths are compared first
    // because the loop indexes both strings.
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    ASSERT_EQ(time.size(), shape.size()) << time;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(time[i])) != 0
                                    : time[i] == shape[i])
            << time;
    }
    ASSERT_TRUE(Connect(u"master"));
    // The call returns the number of entries written, so 0 is its failure value, both in master
    // and without a connection.
    EXPECT_EQ(api.SysBLL_AddOperateInfo(u"3300", false, u"0"), 0);
    api.CloseDBConnection();
    EXPECT_EQ(api.SysBLL_AddOperateInfo(u"3300", false, u"0"), 0);
}

TEST_F(ProviderExportsTest, NullPointersAndMissingConnectionsFailQuietly) {
    char16_t buffer[8] = u"keep";
    // Compares up to the terminator, so an emptied buffer counts as changed too.
    const auto unchanged = [&] { return std::u16string(buffer) == u"keep"; };
    api.CloseDBConnection();
    EXPECT_EQ(Scalar(u"select 1"), -1);
    EXPECT_EQ(BackupOrRestore("RESTORE VERIFYONLY FROM DISK = '/nothing.bak'"), 0);
    api.RunSQLScript2(u"select 1", buffer, 8);
    EXPECT_TRUE(unchanged());
    // It returns nothing, so the check here is just that it comes back without a connection.
    api.RunIsolateDatabase(u"VRN_Data");

    EXPECT_FALSE(api.Initialize3(nullptr, u"master"));
    EXPECT_FALSE(api.Initialize3(u"127.0.0.1", nullptr));
    EXPECT_FALSE(api.Initialize2(nullptr, u"master", u"a", u"b"));
    EXPECT_FALSE(api.Initialize2(u"127.0.0.1", u"master", nullptr, u"b"));
    EXPECT_FALSE(api.Initialize2(u"127.0.0.1", u"master", u"a", nullptr));
    // With a connection open, the refusals below can come only from the null pointers and sizes,
    // not from a missing session.
    ASSERT_TRUE(Connect(u"VRN_Data"));
    EXPECT_EQ(api.RunSQLScript(nullptr, false), -1);
    EXPECT_EQ(api.RunSQLScript(nullptr, true), -1);
    api.RunSQLScript2(nullptr, buffer, 8);
    api.RunSQLScript2(u"select 1", nullptr, 8);
    // A size of zero or less leaves no room even for the terminator, so nothing may be written.
    api.RunSQLScript2(u"select 1", buffer, 0);
    api.RunSQLScript2(u"select 1", buffer, -5);
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(api.RunRestoreAndBackup(nullptr), 0);
    api.RunIsolateDatabase(nullptr);
    EXPECT_EQ(api.SysBLL_AddOperateInfo(nullptr, false, u"0"), 0);
    EXPECT_EQ(api.SysBLL_AddOperateInfo(u"3300", false, nullptr), 0);
    // The session still answers after the refused calls.
    EXPECT_EQ(Scalar(u"select 5"), 5);
}

TEST_F(ProviderExportsTest, RefusesMalformedStatements) {
    // Groups of bad input: empty text or a lone comment, unterminated quotes and comments, several
    // statements in one, wrong argument lists, drops that are not allowed, and incomplete or
    // contradictory BACKUP and RESTORE forms. The last rows are a lone surrogate, an attach of a
    // foreign file, and 100000 open brackets, which must be refused without exhausting the stack.
    const std::u16string statements[] = {
        u"",
        u"   ",
        u"-- only a comment",
        u"select 'unterminated",
        u"select [unterminated",
        u"select 1 /* unterminated",
        u"select 1; select 2",
        u"insert into tblUpdate(dbversion) values ('a'); drop table tblUpdate",
        u"exec",
        u"exec sp_addlogin",
        u"exec sp_addlogin 'only'",
        u"exec sp_addlogin 'a','b','c','d'",
        u"exec sp_password 'only two', 'args'",
        u"exec sp_addsrvrolemember 'a'",
        u"exec proc_CaculateCostAll 1,,2",
        u"exec proc_CaculateCostAll - x",
        u"drop database",
        u"drop database master",
        u"drop database VRN_Nothing",
        u"drop database VRN_Demo VRN_Data",
        u"BACKUP DATABASE",
        u"BACKUP DATABASE [VRN_Demo] TO DISK =",
        u"BACKUP DATABASE [VRN_Demo] TO DISK = 'relative.bak'",
        u"BACKUP LOG [VRN_Demo] TO DISK = '/tmp/x.bak'",
        u"RESTORE",
        u"RESTORE HEADERONLY FROM DISK = '/tmp/x.bak'",
        u"RESTORE DATABASE [VRN_Demo] FROM DISK = '/tmp/x.bak' WITH MOVE",
        u"RESTORE DATABASE [VRN_Demo] FROM DISK = '/tmp/x.bak' WITH RECOVERY, NORECOVERY",
        u"RESTORE DATABASE [master] FROM DISK = '/tmp/x.bak' WITH REPLACE",
        u"select \xD800 broken surrogate",
        u"attach database '/tmp/other.db' as other",
        std::u16string(100000, u'('),
    };
    ASSERT_TRUE(Connect(u"VRN_Demo"));
    for (const std::u16string& statement : statements) {
        const std::string shown = Narrow(statement.substr(0, 60));
        // Each text goes through all three entry points, and each has its own failure value: -1
        // from both forms of RunSQLScript, 0 from RunRestoreAndBackup.
        EXPECT_EQ(Execute(statement), -1) << shown;
        EXPECT_EQ(Scalar(statement), -1) << shown;
        EXPECT_EQ(api.RunRestoreAndBackup(statement.c_str()), 0) << shown;
    }
    // Plain statements are not BACKUP or RESTORE.
    EXPECT_EQ(BackupOrRestore("select 1"), 0);
    // Still one row: the insert followed by a drop was refused as a whole, so neither half ran.
    // The three databases counted below show that none of the drops took effect.
    EXPECT_EQ(Scalar(u"select count(*) from tblUpdate"), 1);
    ASSERT_TRUE(Connect(u"master"));
    EXPECT_EQ(Scalar(u"select count(*) from sysdatabases"), 3);
}

TEST_F(ProviderExportsTest, IsolationDisconnectsOtherThreads) {
    ASSERT_TRUE(Connect(u"VRN_Demo"));
    // The two promises fix the order: the other thread connects, this one isolates, and then the
    // other looks at its connection again.
    std::promise<void> isolated;
    std::promise<bool> connected;
    std::thread other([&] {
        connected.set_value(Connect(u"VRN_Demo") && Scalar(u"select 1") == 1);
        isolated.get_future().wait();
        // The first query meets the closed connection. The second shows that the provider does not
        // quietly reopen it; the thread has to connect again itself.
        const int afterIsolation = Scalar(u"select 1");
        const int stillClosed = Scalar(u"select 1");
        const bool reconnected = Connect(u"VRN_Demo") && Scalar(u"select 1") == 1;
        // Closed on this thread because the fixture's destructor closes just the connection of the
        // thread it runs on.
        api.CloseDBConnection();
        EXPECT_EQ(afterIsolation, -1);
        EXPECT_EQ(stillClosed, -1);
        EXPECT_TRUE(reconnected);
    });
    ASSERT_TRUE(connected.get_future().get());
    // An unknown name must be tolerated. The next call, in lower case, has to find VRN_Demo all
    // the same.
    api.RunIsolateDatabase(u"Unknown_Database");
    api.RunIsolateDatabase(u"vrn_demo");
    isolated.set_value();
    other.join();
    // The isolating connection keeps its own session.
    EXPECT_EQ(Scalar(u"select 1"), 1);
}

TEST_F(ProviderExportsTest, DropRemovesTheDatabaseAndDisconnectsIt) {
    std::promise<void> dropped;
    std::promise<bool> connected;
    // Holds a connection to VRN_Demo while the main thread drops it, so the drop must succeed
    // although the database is in use. Afterwards the old connection writes nothing and a new one
    // is refused.
    std::thread other([&] {
        connected.set_value(Connect(u"VRN_Demo"));
        dropped.get_future().wait();
        EXPECT_EQ(api.SysBLL_AddOperateInfo(u"3300", false, u"0"), 0);
        EXPECT_FALSE(Connect(u"VRN_Demo"));
    });
    ASSERT_TRUE(connected.get_future().get());
    ASSERT_TRUE(Connect(u"master"));
    EXPECT_GE(Execute(u"drop database VRN_Demo"), 0);
    dropped.set_value();
    other.join();
    EXPECT_EQ(Scalar(u"select dbid from master..sysdatabases where name='VRN_Demo'"), 0);
    EXPECT_FALSE(std::filesystem::exists(Data() + "VRN_Demo.mdf"));
    // The name is gone after the first drop, so dropping it again is an error. VRN_Data keeps its
    // id 5.
    EXPECT_EQ(Execute(u"drop database VRN_Demo"), -1);
    EXPECT_EQ(Scalar(u"select dbid from master..sysdatabases where name='VRN_Data'"), 5);
}

TEST_F(ProviderExportsTest, ThreadsWorkOnTheirOwnConnections) {
    constexpr int kRounds = 50;
    // Returns the number of log rows found under this thread's code, or -1 if any step failed.
    // Each log call adds 1 to written, so it reaches 50 only when every call succeeded.
    const auto work = [&](const std::u16string& database, const std::u16string& code) {
        if (!Connect(database)) return -1;
        int written = 0;
        for (int i = 0; i < kRounds; ++i) {
            written += api.SysBLL_AddOperateInfo(code.c_str(), false, u"0");
            // Sets the column to its own value: the data stays the same, but the statement is a
            // real write and must report exactly one row.
            if (Execute(u"update tblUpdate set dbversion = dbversion") != 1) return -1;
        }
        // The thread ends with its connection open; the provider closes it.
        const int seen =
            Scalar(u"select count(*) from tblOperateInfo where Code = '" + code + u"'");
        return written == kRounds ? seen : -1;
    };
    // The async policy guarantees separate threads. With the default policy the work could run
    // inside get() on the main thread, one after the other.
    auto data = std::async(std::launch::async, work, u"VRN_Data", u"data");
    auto demo = std::async(std::launch::async, work, u"VRN_Demo", u"demo");
    EXPECT_EQ(data.get(), kRounds);
    EXPECT_EQ(demo.get(), kRounds);
    ASSERT_TRUE(Connect(u"VRN_Demo"));
    // Entries from the thread on VRN_Data would appear here if the two had shared a connection.
    EXPECT_EQ(Scalar(u"select count(*) from tblOperateInfo where Code = 'data'"), 0);
}

}  // namespace
}  // namespace ledgerhub::test
