// DBCC CHECKDB through the provider ABI and the engine: what integrity_check finds in a real
// database, found sound or with its findings, and refused wherever a name or a caller may not
// be served. Damage is made the way a broken tool makes it, through writable_schema.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/provider/CheckReference.h"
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

struct CheckCase {
    const char* name;
    std::vector<std::string> steps;
    // What the report must hold; "ok" for a sound database.
    std::vector<std::string> findings;
};

// Rows whose keys differ from their rowids, so an entry that points to another row shows.
constexpr const char* kTwoColumns =
    "CREATE TABLE t(a, b);"
    "INSERT INTO t(rowid, a, b) VALUES (1, 10, 'x'), (2, 20, 'y'), (3, 30, 'z'), (4, 40, 'w');";

const std::vector<CheckCase> kCases = {
    {"IndexOnSwappedColumns",
     {kTwoColumns, "CREATE INDEX ix ON t(a, b);",
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX ix ON t(b, a)' WHERE name = 'ix';"},
     {"index ix of table t does not match"}},
    {"IndexEntriesPointToOtherRows",
     {"CREATE TABLE t1(a); CREATE TABLE t2(a);"
      "INSERT INTO t1(rowid, a) VALUES (1, 'p'), (2, 'q'), (3, 'r');"
      "INSERT INTO t2(rowid, a) VALUES (11, 'p'), (12, 'q'), (13, 'r');"
      "CREATE INDEX ix1 ON t1(a); CREATE INDEX ix2 ON t2(a);",
      // Same keys, same count: only the rowids tell.
      "CREATE TEMP TABLE roots AS SELECT name, rootpage FROM sqlite_schema "
      "WHERE name IN ('ix1', 'ix2');"
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM roots "
      "WHERE roots.name <> sqlite_master.name) WHERE name IN ('ix1', 'ix2');"},
     {"index ix1 of table t1 does not match", "index ix2 of table t2 does not match"}},
    {"RowsAddedWhileTheIndexWasDetached",
     {kTwoColumns, "CREATE INDEX ix ON t(a);",
      "CREATE TABLE kept AS SELECT * FROM sqlite_schema WHERE name = 'ix';"
      "PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE name = 'ix';",
      "INSERT INTO t(a, b) VALUES (50, 'v'), (60, 'u');",
      "PRAGMA writable_schema = ON; INSERT INTO sqlite_schema SELECT * FROM kept;",
      "DROP TABLE kept;"},
     {"wrong # of entries in index ix of table t: 4 for 6 rows"}},
    {"DuplicateKeysInUniqueIndex",
     {kTwoColumns, "INSERT INTO t(a, b) VALUES (20, 'again');", "CREATE INDEX ix ON t(a);",
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE UNIQUE INDEX ix ON t(a)' WHERE name = 'ix';"},
     {"non-unique entry in index ix of table t at row 5"}},
    {"KeysEqualOnlyWithoutCaseInUniqueIndex",
     {"CREATE TABLE t(a); INSERT INTO t VALUES ('Alpha'), (NULL), ('beta'), (NULL), ('ALPHA');",
      "CREATE INDEX ix ON t(a COLLATE NOCASE);",
      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET "
      "sql = 'CREATE UNIQUE INDEX ix ON t(a COLLATE NOCASE)' WHERE name = 'ix';"},
     {"non-unique entry in index ix of table t"}},
    {"IndexBuiltAscendingReadDescending",
     {kTwoColumns, "CREATE INDEX ix ON t(a);",
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX ix ON t(a DESC)' WHERE name = 'ix';"},
     {"out of order in index ix of table t"}},
    {"IndexBuiltBinaryReadWithoutCase",
     {"CREATE TABLE t(a); INSERT INTO t VALUES ('b'), ('C'), ('a'), ('D');",
      "CREATE INDEX ix ON t(a);",
      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET "
      "sql = 'CREATE INDEX ix ON t(a COLLATE NOCASE)' WHERE name = 'ix';"},
     {"out of order in index ix of table t"}},
    {"NamesThatNeedQuotingDamaged",
     {R"(CREATE TABLE "t ""q"""("a""b", c); INSERT INTO "t ""q""" VALUES (1, 2), (3, 4);)",
      R"(CREATE INDEX "ix ""q""; x" ON "t ""q"""("a""b");)",
      R"(PRAGMA writable_schema = ON; UPDATE sqlite_schema SET )"
      R"(sql = 'CREATE INDEX "ix ""q""; x" ON "t ""q"""(c)' WHERE name = 'ix "q"; x';)"},
     {R"(index ix "q"; x of table t "q" does not match)"}},
    // A record with a field more than its index names passes every query of the index.
    {"IndexRecordWithAFieldMore",
     {kTwoColumns, "CREATE INDEX ix ON t(a, b);",
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX ix ON t(a)' WHERE name = 'ix';"},
     {"of index ix of table t holds 3 fields"}},
    // SQLite evaluates CHECK constraints only where the file may be written.
    {"CheckConstraintBroken",
     {"CREATE TABLE c(a CHECK (a > 0)); CREATE INDEX ixC ON c(a);"
      "PRAGMA ignore_check_constraints = ON; INSERT INTO c VALUES (1), (-1);"},
     {"CHECK constraint failed in c"}},
    {"CheckConstraintTightened",
     {kTwoColumns, "CREATE INDEX ix ON t(a);",
      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET "
      "sql = 'CREATE TABLE t(a CHECK (a > 25), b)' WHERE name = 't';"},
     {"CHECK constraint failed in t"}},
    // Not for the scans: integrity_check of the table finds these, in its own words.
    {"ExpressionIndexDamaged",
     {kTwoColumns, "CREATE INDEX ix ON t(a + 1);",
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX ix ON t(a + 2)' WHERE name = 'ix';"},
     {"missing from index ix"}},
    {"PartialIndexDamaged",
     {kTwoColumns, "CREATE INDEX ix ON t(a) WHERE a > 20;",
      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET "
      "sql = 'CREATE INDEX ix ON t(a) WHERE a > 10' WHERE name = 'ix';"},
     {"missing from index ix"}},
    {"WithoutRowidTableDamaged",
     {"CREATE TABLE t(k PRIMARY KEY, v) WITHOUT ROWID;"
      "INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z');",
      "CREATE INDEX ix ON t(v);",
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE INDEX ix ON t(k)' WHERE name = 'ix';"},
     {"missing from index ix"}},
    // Every value type, NULLs, collations, both orders, integers beside reals of the same
    // value and at the ends of the 64-bit range, and tables left to integrity_check.
    {"SoundDatabaseOfEveryKind",
     {"CREATE TABLE m(id INTEGER PRIMARY KEY, v, r REAL, s TEXT, rowid_ TEXT);"
      "INSERT INTO m(v, r, s) VALUES (NULL, 1, 'a'), (1, 1.5, 'A'), (1.0, 2, 'a '),"
      "('1', NULL, 'B'), (x'31', 7.25, 'b'), (x'', -0.0, ''), ('', 3, char(228)),"
      "(-9223372036854775808, 1e300, 'x' || char(0) || 'y'),"
      "(9223372036854775807, -1e300, 'x' || char(0) || 'z'),"
      "(9.3e18, 0, 'b  '), (-9.3e18, 0, NULL), (9007199254740993, 0, NULL),"
      "(9007199254740992.0, 2, 'Straße'), (2.5, 2, 'STRASSE'), (NULL, NULL, NULL);"
      "CREATE INDEX ixV ON m(v);"
      "CREATE INDEX ixVDesc ON m(v DESC, r);"
      "CREATE INDEX ixNoCase ON m(s COLLATE NOCASE, v DESC);"
      "CREATE INDEX ixRTrim ON m(s COLLATE RTRIM);"
      "CREATE INDEX ixId ON m(r, id);"
      "CREATE UNIQUE INDEX uxNoCase ON m(s COLLATE NOCASE, r);"
      "CREATE UNIQUE INDEX uxNulls ON m(r, rowid_);"
      "CREATE TABLE named(rowid, oid, x); INSERT INTO named VALUES (1, 2, 3), (4, 5, 6);"
      "CREATE INDEX ixNamed ON named(x);"
      "CREATE TABLE w(k PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO w VALUES (1, 2), (3, 4);"
      "CREATE INDEX ixW ON w(v);"
      "CREATE TABLE \"odd \"\"name\"\"\"(\"a\"\"b\"); INSERT INTO \"odd \"\"name\"\"\" VALUES"
      "('x'), ('X'), (NULL);"
      "CREATE INDEX \"ix \"\"odd\"\"; one\" ON \"odd \"\"name\"\"\"(\"a\"\"b\" COLLATE NOCASE);"
      "CREATE TABLE g(a, b INT AS (a || '0') VIRTUAL, c REAL AS (a * 2) STORED, d);"
      "INSERT INTO g(a, d) VALUES (1, 'x'), ('2', NULL), (NULL, 3), (2.5, x'00');"
      "CREATE INDEX ixG ON g(b, c); CREATE UNIQUE INDEX uxG ON g(c, d);"
      "CREATE TABLE e AS SELECT * FROM m;"
      "CREATE TABLE f(i INTEGER, r REAL, t TEXT, n NUMERIC, b BLOB, d DOUBLE CHECK (d <> 0));"
      "INSERT INTO f VALUES (1, 1, 1, '1', 1, 1), ('2', 2.5, 2.5, '2.0', '2', 1.0),"
      "(' 3 ', '3', 1e300, '1e2', x'33', 3), (4.0, 9007199254740993, -0.0, 'x', 4.5, 4);"
      "CREATE INDEX ixF ON f(i, r, t, n, b, d);"
      "CREATE TABLE s(a ANY, t TEXT, i INT) STRICT; INSERT INTO s VALUES ('5', '6', 7),"
      "(5, '5', 5), (' 3', 'x', 3), (1.0, '1.0', 1);"
      "CREATE INDEX ixS ON s(a, t, i);"
      "CREATE INDEX ixExpression ON e(lower(s)); CREATE INDEX ixPartial ON e(v) WHERE r > 1;"},
     {"ok"}},
};

class IntegrityCheckCasesTest : public CProviderTest {};

// The report holds what it must, and agrees with integrity_check on the same file about
// whether the database is sound.
TEST_F(IntegrityCheckCasesTest, FindsWhatIntegrityCheckFinds) {
    int number = 0;
    for (const CheckCase& check : kCases) {
        SCOPED_TRACE(check.name);
        const std::string database = "VRN_Case" + std::to_string(++number);
        ASSERT_EQ(Ctl({"create-db", database}).exitCode, 0);
        const std::string file = Data() + database + ".mdf";
        ASSERT_TRUE(Apply(file, check.steps));
        std::string error;
        const std::string report = CheckReport(Data(), database, error);
        ASSERT_TRUE(error.empty()) << error;
        const std::string reference = IntegrityCheckOf(file);
        EXPECT_EQ(report == "ok", reference == "ok") << report << "\n--- integrity_check:\n"
                                                     << reference;
        for (const std::string& finding : check.findings) {
            EXPECT_NE(report.find(finding), std::string::npos) << report;
        }
        // One finding a line, none of them empty.
        EXPECT_EQ(report.find("\n\n"), std::string::npos) << report;
    }
}

// The check's readers scan the table and its index apart: a writer that committed between the
// two scans would make a sound index look short. Another process's writer has no turn at the
// database, so only SQLite's file locks keep it out, as long as the readers hold them.
TEST_F(IntegrityCheckCasesTest, SoundWhileAnotherConnectionKeepsCommitting) {
    ASSERT_EQ(Ctl({"create-db", "VRN_Busy"}).exitCode, 0);
    const std::string file = Data() + "VRN_Busy.mdf";
    ASSERT_TRUE(Apply(file, {"INSERT INTO tblProduct(Code, Name) VALUES ('P', 'product');"}));
    std::atomic<bool> done{false};
    std::atomic<int> commits{0};
    std::thread writer([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 60000);
        sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
        while (!done) {
            if (sqlite3_exec(db,
                             "INSERT INTO tblStockIn(ProductID, InDate, Quantity, UnitPrice) "
                             "VALUES (1, date('now'), 1, 1), (1, '2024-01-01', 2, 2)",
                             nullptr, nullptr, nullptr) == SQLITE_OK) {
                ++commits;
            }
        }
        sqlite3_close(db);
    });
    int checks = 0;
    // Enough checks to overlap many commits, whatever the machine's speed.
    while (checks < 20 || commits < 200) {
        std::string error;
        const std::string report = CheckReport(Data(), "VRN_Busy", error);
        ++checks;
        if (report != "ok") {
            ADD_FAILURE() << report << error << " after " << commits << " commits";
            break;
        }
    }
    done = true;
    writer.join();
}

}  // namespace
}  // namespace ledgerhub::test
