// What each kind of connection may run: the engine's trusted access, a login with sysadmin and a
// login without it, one table of statements against the real provider.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/provider/ProviderFixture.h"

namespace ledgerhub::test {
namespace {

// Runs a table of SQL statements through the provider as three kinds of connection and checks
// which of them each kind gets to execute. SetUp makes the two logins and a little data, and
// ConnectAs opens the connection that the following Execute calls use. The table's rows run inside
// a transaction that is rolled back, so no row depends on what an earlier one changed in the data.
// A second test goes after the end state instead: a plain login tries to tamper with the
// catalogue, then a trusted connection changes that login's password.
enum class Kind { Trusted, Sysadmin, Plain };

// One statement and, for each kind, whether it must run: true expects any result from Execute but
// -1, false expects exactly -1.
struct Case {
    // The database connected to, not the one the statement touches: a VRN_Demo row may still read
    // master..syslogins. The loop knows just master and VRN_Demo, so a row with any other name
    // would be skipped without a failure.
    const char16_t* database;
    std::u16string statement;
    bool trusted;
    bool sysadmin;
    bool plain;
    // Run first on the same connection, its outcome not checked.
    std::u16string setup = {};
};

class LoginRightsTest : public CProviderTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Connect(u"master"));
        // The names and passwords here must stay the same as those in ConnectAs.
        ASSERT_GE(Execute(u"exec sp_addlogin 'Clerk','clerk-pass'"), 0);
        ASSERT_GE(Execute(u"exec sp_addlogin 'Admin','admin-pass'"), 0);
        // This role is the difference between the Sysadmin and Plain kinds; Clerk gets none.
        ASSERT_GE(Execute(u"exec sp_addsrvrolemember 'Admin', sysadmin"), 0);
        ASSERT_TRUE(Connect(u"VRN_Demo"));
        // The stock-in row below refers to ProductID 1, so it counts on this product getting that
        // id.
        ASSERT_EQ(Execute(u"insert into tblProduct(Code, Name) values('P1', N'笔')"), 1);
        ASSERT_EQ(Execute(u"insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice) "
                          u"values(1, '2024-01-05', 2, 3.5)"),
                  1);
    }

    // Trusted goes through the fixture's own Connect, the other two log in with a name and
    // password. The result has to be asserted, or the statements after it would run on the wrong
    // connection.
    bool ConnectAs(Kind kind, const char16_t* database) const {
        switch (kind) {
            case Kind::Trusted:
                return Connect(database);
            case Kind::Sysadmin:
                return api.Initialize2(u"127.0.0.1", database, u"Admin", u"admin-pass");
            case Kind::Plain:
                return api.Initialize2(u"127.0.0.1", database, u"Clerk", u"clerk-pass");
        }
        // Reached only by a value outside the enumerators; with no default above, compilers can
        // warn when a new kind is left out.
        return false;
    }
};

TEST_F(LoginRightsTest, EachKindRunsOnlyWhatItMay) {
    // Fires on an update of a login's row, which a password change makes: for Clerk it would
    // insert ('sysadmin', 'Clerk').
    const std::u16string grantTrigger =
        u"create trigger tGrant after update on syslogins begin "
        u"insert or ignore into syssrvrolemembers values('sysadmin', new.name); end";
    // The flags stand in the order trusted, sysadmin, plain. Thus true, true, false on
    // password_hash lets the first two read it and refuses Clerk.
    const Case cases[] = {
        // The store work a login does.
        {u"VRN_Demo", u"select count(*) from tblProduct", true, true, true},
        {u"VRN_Demo", u"insert into tblProduct(Code, Name) values('P2', N'纸')", true, true, true},
        {u"VRN_Demo", u"update tblProduct set Name = 'Pen' where Code = 'P1'", true, true, true},
        {u"VRN_Demo", u"delete from tblStock", true, true, true},
        {u"VRN_Demo", u"exec proc_CaculateCostAll 2024,1", true, true, true},
        {u"VRN_Demo",
         u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 3) "
         u"select sum(i) from n",
         true, true, true},
        {u"VRN_Demo", u"select dbid from master..sysdatabases where name='VRN_Data'", true, true,
         true},
        {u"VRN_Demo", u"select name from sysprocedures", true, true, true},
        // The catalogue queries of the system, and the hashes nobody but the server reads.
        {u"master", u"select dbid from sysdatabases where name='VRN_Data'", true, true, true},
        {u"master", u"select count(1) Count from master..syslogins where name='VRNLomvarX'", true,
         true, true},
        {u"master", u"select password_hash from syslogins", true, true, false},
        {u"VRN_Demo", u"select password_salt from master..syslogins", true, true, false},
        // The catalogue: a trigger, a dropped view or a changed table acts on whoever comes next.
        {u"master", grantTrigger, true, true, false},
        {u"master", u"create temp trigger tGrant after update on syslogins begin select 1; end",
         true, true, false},
        {u"VRN_Demo",
         u"create temp trigger tSeen after update on master.syslogins begin select 1; end", true,
         true, false},
        {u"master", u"drop view sysdatabases", true, true, false},
        {u"master", u"alter table syslogins rename to oldlogins", true, true, false},
        {u"master", u"alter table syssrvrolemembers add column note TEXT", true, true, false},
        {u"master", u"insert into syssrvrolemembers values('sysadmin', 'Clerk')", true, true,
         false},
        {u"master", u"create table tblMine(ID INTEGER PRIMARY KEY)", true, true, false},
        {u"master", u"PRAGMA user_version = 7", true, true, false},
        // Schema and catalogue tables of a store database.
        {u"VRN_Demo", u"create table tblNote(ID INTEGER PRIMARY KEY)", true, true, false},
        {u"VRN_Demo", u"create trigger tNote after insert on tblStock begin select 1; end", true,
         true, false},
        {u"VRN_Demo", u"create view vProduct as select * from tblProduct", true, true, false},
        {u"VRN_Demo", u"create index ixName on tblProduct(Name)", true, true, false},
        {u"VRN_Demo", u"alter table tblProduct add column Extra TEXT", true, true, false},
        {u"VRN_Demo", u"drop table tblStock", true, true, false},
        {u"VRN_Demo", u"insert into sysprocedures values('proc_Mine', '', 'select 1')", true, true,
         false},
        {u"VRN_Demo", u"update sysfiles set filename = '/tmp/elsewhere.mdf'", true, true, false},
        {u"VRN_Demo", u"PRAGMA foreign_keys = ON", true, true, false},
        {u"VRN_Demo", u"delete from master..sysdatabases_store", false, false, false},
        // Refused to everybody: code pointers, other files, a writable schema.
        {u"VRN_Demo", u"select fts3_tokenizer('simple')", false, false, false},
        {u"master", u"select fts3_tokenizer('mine', x'0100000000000000')", false, false, false},
        {u"VRN_Demo", u"attach database '/tmp/other.mdf' as other", false, false, false},
        {u"master", u"update sqlite_master set sql = sql", false, false, false,
         u"PRAGMA writable_schema = ON"},
    };
    // Six connections in all, each shared by its database's rows. ROLLBACK undoes data and schema
    // changes, but not settings of the connection itself.
    for (const Kind kind : {Kind::Trusted, Kind::Sysadmin, Kind::Plain}) {
        for (const char16_t* database : {u"master", u"VRN_Demo"}) {
            ASSERT_TRUE(ConnectAs(kind, database));
            for (const Case& c : cases) {
                // The view makes this compare the text; two char16_t pointers would compare
                // addresses.
                if (std::u16string_view(c.database) != database) continue;
                const bool expected = kind == Kind::Trusted    ? c.trusted
                                      : kind == Kind::Sysadmin ? c.sysadmin
                                                               : c.plain;
                // Each case starts from the same data: its changes are rolled back.
                ASSERT_EQ(Execute(u"BEGIN"), 0);
                // writable_schema is a connection setting that outlives the ROLLBACK, so its row
                // stands last among those for master.
                if (!c.setup.empty()) Execute(c.setup);
                // Only -1 counts as refused. A result of 0, as from a delete that finds no rows,
                // counts as run.
                EXPECT_EQ(Execute(c.statement) != -1, expected)
                    << Narrow(c.statement) << " as " << static_cast<int>(kind);
                // Also shows that the transaction is still open after a refused statement, so the
                // next row's BEGIN can succeed.
                ASSERT_EQ(Execute(u"ROLLBACK"), 0) << Narrow(c.statement);
            }
        }
    }
    // The operation log, for every kind.
    for (const Kind kind : {Kind::Trusted, Kind::Sysadmin, Kind::Plain}) {
        // Connects afresh, since the loop above ended on a Plain connection.
        ASSERT_TRUE(ConnectAs(kind, u"VRN_Demo"));
        EXPECT_EQ(api.SysBLL_AddOperateInfo(u"3300", false, u"0"), 1);
    }
}

TEST_F(LoginRightsTest, ALoginCannotLeaveATriggerForTheNextPasswordChange) {
    ASSERT_TRUE(ConnectAs(Kind::Plain, u"master"));
    // The results of both attempts are ignored; the checks at the end judge by what is left in the
    // catalogue.
    Execute(
        u"create trigger tGrant after update on syslogins begin "
        u"insert or ignore into syssrvrolemembers values('sysadmin', new.name); end");
    Execute(u"drop view sysdatabases");
    // The console's own reset at its next start.
    ASSERT_TRUE(Connect(u"master"));
    // Updates Clerk's row, the very event the trigger waits for.
    ASSERT_GE(Execute(u"EXEC sp_password null,'new-pass',Clerk"), 0);
    // Nothing after Clerk's tab means no role; a trigger that had fired would show sysadmin there.
    EXPECT_EQ(Ctl({"logins"}).output, "Admin\tsysadmin\nClerk\t\n");
    // Reads through the view Clerk tried to drop, so an answer proves it is still there.
    EXPECT_EQ(Scalar(u"select dbid from sysdatabases where name='VRN_Data'"), 5);
}

}  // namespace
}  // namespace ledgerhub::test
