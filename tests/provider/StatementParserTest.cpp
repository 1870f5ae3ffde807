// How T-SQL statement texts are taken apart: the forms the system sends, and plain SQL rewritten
// for SQLite without touching what stands inside string literals.

#include "provider/StatementParser.h"

#include <gtest/gtest.h>

namespace ledgerhub::provider {
namespace {

// A row names the schema that stands in for master: with "main", master..sysdatabases becomes
// main.sysdatabases, and with "master", master.dbo.syslogins becomes master.syslogins. The N
// prefix of a literal goes, in either case, while doubled quotes stay doubled, so n'it''s' becomes
// 'it''s'.
TEST(StatementParserTest, RewritesPlainSqlOutsideLiterals) {
    struct Case {
        std::string text;
        std::string masterSchema;
        std::string sql;
    };
    // The third row puts master.. into a literal, a bracketed name and a line comment, where it
    // must survive; of N'N''a' just the prefix goes and the N inside stays. The last row has
    // blanks around the dots and comes back unchanged, as do the semicolon and blank that end the
    // fourth.
    const Case cases[] = {
        {"select dbid from master..sysdatabases where name=N'VRN_Data'", "main",
         "select dbid from main.sysdatabases where name='VRN_Data'"},
        {"select count(1) Count from master.dbo.syslogins where name = n'it''s'", "master",
         "select count(1) Count from master.syslogins where name = 'it''s'"},
        {"select 'master..x', N'N''a', [master..y] from t -- master..z", "main",
         "select 'master..x', 'N''a', [master..y] from t -- master..z"},
        {"select dbversion from tblUpdate order by ID desc; ", "main",
         "select dbversion from tblUpdate order by ID desc; "},
        {"select master . . x", "main", "select master . . x"},
    };
    for (const Case& c : cases) {
        // The result may be empty or hold another kind of statement. Both are ruled out before
        // std::get, which throws on the wrong alternative.
        const auto statement = ParseStatement(c.text, c.masterSchema);
        ASSERT_TRUE(statement && std::holds_alternative<PlainSql>(*statement)) << c.text;
        EXPECT_EQ(std::get<PlainSql>(*statement).sql, c.sql);
    }
}

TEST(StatementParserTest, ReadsExecArguments) {
    // The dbo. qualifier and the brackets are no part of the name, and the closing semicolon is no
    // part of the last argument.
    const auto call =
        ParseStatement("EXECUTE dbo.[proc_X] 2024, -3, N'店''s', NULL, bare;", "main");
    ASSERT_TRUE(call && std::holds_alternative<ExecProcedure>(*call));
    const auto& exec = std::get<ExecProcedure>(*call);
    EXPECT_EQ(exec.name, "proc_X");
    // Comparing the variants checks type as well as value: 2024 must arrive as a 64-bit integer,
    // not as text. NULL becomes std::monostate, the doubled quote in a literal becomes one, and a
    // bare word counts as a string.
    const std::vector<ExecArgument> expected = {std::int64_t{2024}, std::int64_t{-3},
                                                std::string("店's"), std::monostate(),
                                                std::string("bare")};
    EXPECT_EQ(exec.arguments, expected);

    // sp_password has a result type of its own instead of ExecProcedure. The lower-case null
    // leaves no old password, and the login is read without quotes or a blank after the comma.
    const auto password = ParseStatement("EXEC sp_password null,'p''w',VRNLomvarX", "main");
    ASSERT_TRUE(password && std::holds_alternative<SetPassword>(*password));
    EXPECT_FALSE(std::get<SetPassword>(*password).oldPassword);
    EXPECT_EQ(std::get<SetPassword>(*password).newPassword, "p'w");
    EXPECT_EQ(std::get<SetPassword>(*password).login, "VRNLomvarX");
}

TEST(StatementParserTest, ReadsBackupAndRestoreInAnyOptionOrder) {
    // Options without a field checked here, such as STATS = 10, must still be accepted. NAME =
    // N'full' labels the backup and must not replace the database name taken from the brackets.
    const auto backup = ParseStatement(
        "BACKUP DATABASE [VRN_Data] TO DISK = N'/b/it''s.bak' WITH NOFORMAT, NOINIT, "
        "NAME = N'full', SKIP, STATS = 10, NOREWIND, NOUNLOAD",
        "main");
    ASSERT_TRUE(backup && std::holds_alternative<BackupDatabase>(*backup));
    EXPECT_EQ(std::get<BackupDatabase>(*backup).name, "VRN_Data");
    EXPECT_EQ(std::get<BackupDatabase>(*backup).disk, "/b/it's.bak");

    // REPLACE stands between two MOVE clauses, so the options cannot be read in a fixed order. The
    // moves keep their written order, which puts the log file at index 0.
    const auto restore = ParseStatement(
        "restore database VRN_Demo from disk='/b/x.bak' with move 'VRN_Demo_Log' to '/l.ldf', "
        "REPLACE, MOVE N'VRN_Demo' TO N'/d.mdf', NORECOVERY",
        "main");
    ASSERT_TRUE(restore && std::holds_alternative<RestoreDatabase>(*restore));
    const auto& database = std::get<RestoreDatabase>(*restore);
    EXPECT_TRUE(database.replace);
    EXPECT_FALSE(database.recovery);
    // The size must be asserted, because the next lines index into the vector.
    ASSERT_EQ(database.moves.size(), 2u);
    EXPECT_EQ(database.moves[0].logicalName, "VRN_Demo_Log");
    EXPECT_EQ(database.moves[1].path, "/d.mdf");

    // Without a WITH clause recovery is on; above, NORECOVERY turned it off.
    const auto log = ParseStatement("RESTORE LOG [VRN_Demo] FROM DISK = '/b/x.bak'", "main");
    ASSERT_TRUE(log && std::holds_alternative<RestoreLog>(*log));
    EXPECT_TRUE(std::get<RestoreLog>(*log).recovery);
}

TEST(StatementParserTest, ReadsCompressionOnceAndHeaderOnly) {
    struct Case {
        std::string options;
        std::optional<bool> compression;  // nullopt: refused
    };
    // Leaving the option out means no compression, the same as NO_COMPRESSION. Naming both
    // contradicts itself, so the whole statement is refused instead of letting the last one win.
    const Case cases[] = {
        {"", false},
        {" WITH NOFORMAT, COMPRESSION, NOUNLOAD", true},
        {" with no_compression", false},
        {" WITH COMPRESSION, NORECOVERY", true},
        {" WITH COMPRESSION, NO_COMPRESSION", std::nullopt},
        {" WITH COMPRESSION = 1", true},
    };
    for (const Case& c : cases) {
        const std::string text = "BACKUP DATABASE [VRN_Data] TO DISK = '/b/x.bak'" + c.options;
        const auto statement = ParseStatement(text, "main");
        // This asks whether an expectation is present, not whether it is true: a row with false
        // goes on to the comparison below, and a nullopt row stops here.
        if (!c.compression) {
            EXPECT_FALSE(statement) << text;
            continue;
        }
        ASSERT_TRUE(statement && std::holds_alternative<BackupDatabase>(*statement)) << text;
        EXPECT_EQ(std::get<BackupDatabase>(*statement).compression, *c.compression) << text;
    }

    // HEADERONLY takes no database name but does need its FROM DISK part; without it the statement
    // is refused.
    const auto header = ParseStatement("RESTORE HEADERONLY FROM DISK = N'/b/店''s.bak'", "main");
    ASSERT_TRUE(header && std::holds_alternative<RestoreHeaderOnly>(*header));
    EXPECT_EQ(std::get<RestoreHeaderOnly>(*header).disk, "/b/店's.bak");
    EXPECT_FALSE(ParseStatement("RESTORE HEADERONLY", "main"));
}

TEST(StatementParserTest, ReadsOnlyTheSmallFormsOfCheckDb) {
    struct Case {
        std::string text;
        std::optional<std::string> name;  // nullopt: refused
    };
    // The name may be bracketed, quoted or bare, and a closing semicolon is allowed. Missing or
    // unclosed parentheses, a second argument, a WITH without an option, an option beside
    // NO_INFOMSGS or a second statement all lead to refusal.
    const Case cases[] = {
        {"DBCC CHECKDB ([VRN_Data]) WITH NO_INFOMSGS", "VRN_Data"},
        {"dbcc checkdb('VRN_Data_drill0a');", "VRN_Data_drill0a"},
        {"DBCC CHECKDB (N'it''s')", "it's"},
        {"DBCC CHECKDB (VRN_Demo)", "VRN_Demo"},
        {"DBCC CHECKDB", std::nullopt},
        {"DBCC CHECKDB VRN_Data", std::nullopt},
        {"DBCC CHECKDB ()", std::nullopt},
        {"DBCC CHECKDB (VRN_Data", std::nullopt},
        {"DBCC CHECKDB (VRN_Data, NOINDEX)", std::nullopt},
        {"DBCC CHECKDB (VRN_Data) WITH", std::nullopt},
        {"DBCC CHECKDB (VRN_Data) WITH ALL_ERRORMSGS", std::nullopt},
        {"DBCC CHECKDB (VRN_Data) WITH NO_INFOMSGS, TABLOCK", std::nullopt},
        {"DBCC CHECKDB (VRN_Data); select 1", std::nullopt},
        {"DBCC CHECKTABLE (tblProduct)", std::nullopt},
        {"DBCC", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto statement = ParseStatement(c.text, "main");
        if (!c.name) {
            // A refused DBCC text must give no result at all; handing it on as PlainSql would fail
            // here too.
            EXPECT_FALSE(statement) << c.text;
            continue;
        }
        ASSERT_TRUE(statement && std::holds_alternative<CheckDatabase>(*statement)) << c.text;
        EXPECT_EQ(std::get<CheckDatabase>(*statement).name, *c.name) << c.text;
    }
}

}  // namespace
}  // namespace ledgerhub::provider
