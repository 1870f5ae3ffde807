/*
 * Drives the ledgerhubctl command line from argument list to exit code and printed text, and
 * checks what reached the server on the way. A test first scripts the replies in m_server. Run()
 * then starts that server, puts its port in front of the arguments, runs the tool and stops the
 * server, after which Calls() shows the requests as the handler saw them. The scripted state and
 * the recorded calls outlive a single Run(), so a test that runs the tool several times clears the
 * calls or looks at the last one.
 */
#include "ledgerhubctl/StoreCommands.h"

#include <gtest/gtest.h>

#include "ledgerhubctl/StoreConnection.h"
#include "tests/ledgerhubctl/ScriptedServer.h"

namespace ledgerhub::test {
namespace {

// The texts that go over the wire for the words "real" and "demo". The tool also takes such a text
// itself as the store argument, as the second backup case shows.
const std::u16string kReal = u"我的店铺";
const std::u16string kDemo = u"体验店铺";

class StoreCommandsTest : public ::testing::Test {
protected:
    // Runs ledgerhubctl against the scripted server, then stops the server so that its calls
    // can be read.
    CtlRun Run(std::vector<std::string> arguments) {
        const std::uint16_t port = m_server.Start();
        // The port goes in front, so a test's own options and command follow it unchanged. Options
        // may thus stand on both sides of the command: "--tsv" is tried before it and after it.
        arguments.insert(arguments.begin(), {"--port", std::to_string(port)});
        CtlRun run = RunCtl(arguments);
        m_server.Stop();
        return run;
    }

    // The handler calls but the keep-alives, which depend on timing.
    std::vector<HandlerCall> Calls() const {
        // A copy is returned, so a reference into it, such as Calls().back(), is good only within
        // the expression that made it.
        std::vector<HandlerCall> calls;
        for (const HandlerCall& call : m_server.calls) {
            if (call.name != "OnKeepAlive") calls.push_back(call);
        }
        return calls;
    }

    static backup::BackupFileEntry Entry(std::u16string name, std::u16string description,
                                      std::u16string date, std::u16string sortKey) {
        backup::BackupFileEntry entry;
        entry.name = std::move(name);
        entry.description = std::move(description);
        entry.dateText = std::move(date);
        entry.sortKey = std::move(sortKey);
        return entry;
    }

    CScriptedServer m_server;
};

TEST_F(StoreCommandsTest, BackupPrintsTheServersMessageWithItsMeaning) {
    // The expected call carries 0 as its socket, because the real number is not known until the
    // tool has connected.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::uint16_t result;
        std::u16string message;
        int code;
        std::string out;
        HandlerCall call;
    } cases[] = {
        {"done",
         {"backup", "real", "月末", "三月"},
         1,
         u"备份成功!",
         0,
         "备份成功!  Backup succeeded.\n",
         {"OnBackup", 0, {kReal, u"月末", u"三月"}, {}}},
        {"exists, demo store by its identifier, no description",
         {"backup", "体验店铺", "b1"},
         0,
         u"备份失败，同名的备份文件[b1]已经存在！",
         1,
         "备份失败，同名的备份文件[b1]已经存在！  Backup failed: a backup named [b1] already "
         "exists.\n",
         {"OnBackup", 0, {kDemo, u"b1", u""}, {}}},
        {"tsv",
         {"--tsv", "backup", "demo", "b2", "x"},
         0,
         u"备份失败，服务器无法创建指定的备份路径！",
         1,
         "failed\t备份失败，服务器无法创建指定的备份路径！\tBackup failed: the server cannot "
         "create its backup folder.\n",
         {"OnBackup", 0, {kDemo, u"b2", u"x"}, {}}},
        {"a message that is not a fixed one",
         {"backup", "real", "b3"},
         0,
         u"磁盘已满",
         1,
         "磁盘已满\n",
         {"OnBackup", 0, {kReal, u"b3", u""}, {}}},
    };
    for (Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Without this the calls of the earlier rows would still be in the list, and the check for
        // exactly one call would fail from the second row on.
        m_server.calls.clear();
        m_server.backupReply = {each.result, each.message};
        const CtlRun run = Run(each.arguments);
        EXPECT_EQ(run.code, each.code) << run.errors;
        EXPECT_EQ(run.out, each.out);
        ASSERT_EQ(Calls().size(), 1u);
        // The socket is taken over from the recorded call, so the comparison below covers the
        // handler's name, texts and numbers but not the socket.
        each.call.socket = Calls()[0].socket;
        EXPECT_EQ(Calls()[0], each.call);
    }
}

TEST_F(StoreCommandsTest, BackupsAreListedOldestFirstWithTheirNamesAsRestoreTakesThem) {
    // Given out of order, and with a tab and a line break inside one description, so that both the
    // sorting and the treatment of control characters show in the output.
    m_server.backups = {
        Entry(u"b.desc", u"第二", u"2024-03-05 10:00", u"202403051000"),
        Entry(u"a.desc", u"first\tline\nnext", u"2024-03-05 09:00", u"202403050900"),
        Entry(u"c.desc", u"", u"2024-03-06 08:00", u"202403060800"),
    };
    const CtlRun plain = Run({"backups", "real"});
    EXPECT_EQ(plain.code, 0) << plain.errors;
    // Tab and line break turn into blanks to keep one backup on one line. Columns are as wide as
    // their widest cell plus two: "first line next" takes 15, so the date starts 17 columns on.
    // The two Chinese characters count as two columns each and are followed by 13 blanks.
    EXPECT_EQ(plain.out,
              "NAME  DESCRIPTION      DATE\n"
              "a     first line next  2024-03-05 09:00\n"
              "b     第二             2024-03-05 10:00\n"
              "c                      2024-03-06 08:00\n");
    EXPECT_EQ(Calls()[0], (HandlerCall{"OnListBackups", platform::kNoSocket, {kReal}, {0}}));

    const CtlRun tsv = Run({"backups", "demo", "--tsv"});
    // Here the tab and the line break become the two-character escapes \t and \n, so a row keeps
    // exactly three fields whatever a description holds.
    EXPECT_EQ(tsv.out,
              "a\tfirst\\tline\\nnext\t2024-03-05 09:00\n"
              "b\t第二\t2024-03-05 10:00\n"
              "c\t\t2024-03-06 08:00\n");

    // Within one minute in name order, the case folded as the server lists them.
    m_server.backups = {
        Entry(u"b.desc", u"", u"2024-03-05 10:00", u"202403051000"),
        Entry(u"_c.desc", u"", u"2024-03-05 10:00", u"202403051000"),
        Entry(u"A.desc", u"", u"2024-03-05 10:00", u"202403051000"),
        Entry(u"d.desc", u"", u"2024-03-05 09:59", u"202403050959"),
    };
    // The underscore (0x5F) lies between the capitals and the small letters. Folding to capitals
    // compares A, B and _C and puts "_c" last, as expected here. Folding to small letters would
    // put it first, and no folding would put it between "A" and "b".
    EXPECT_EQ(Run({"backups", "real", "--tsv"}).out,
              "d\t\t2024-03-05 09:59\n"
              "A\t\t2024-03-05 10:00\n"
              "b\t\t2024-03-05 10:00\n"
              "_c\t\t2024-03-05 10:00\n");

    m_server.backups.clear();
    EXPECT_EQ(Run({"backups", "real"}).out, "no backups of 我的店铺\n");
    // An empty list prints no row at all in this mode, not even the sentence above, so a script
    // that counts lines gets zero.
    EXPECT_EQ(Run({"backups", "real", "--tsv"}).out, "");
}

TEST_F(StoreCommandsTest, DeleteReportsEachResultOfTheServer) {
    struct Case {
        int result;
        int code;
        std::string out;
        std::string tsv;
    } cases[] = {
        {0, 0, "q1: deleted\n", "deleted\t0\n"},
        {-1, 1, "q1: not found: no such backup in this store\n", "not-found\t-1\n"},
        {-2, 1, "q1: not deleted: access denied\n", "access-denied\t-2\n"},
        {-3, 1, "q1: not deleted: the deletion failed\n", "failed\t-3\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.result);
        m_server.deleteResult = each.result;
        const CtlRun run = Run({"delete", "demo", "q1"});
        EXPECT_EQ(run.code, each.code);
        EXPECT_EQ(run.out, each.out);
        // Two runs are made for each row and the calls are not cleared, so the last one is the one
        // that belongs to this run.
        EXPECT_EQ(Calls().back(),
                  (HandlerCall{"OnDeleteBackup", platform::kNoSocket, {u"q1", kDemo}, {}}));
        EXPECT_EQ(Run({"--tsv", "delete", "demo", "q1"}).out, each.tsv);
    }
}

TEST_F(StoreCommandsTest, RestoreAndVersionsWaitForTheJobsReply) {
    m_server.restoreReply = 1;
    CtlRun run = Run({"restore", "demo", "定时备份-240305020602"});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.out, "体验店铺: restored from 定时备份-240305020602\n");
    ASSERT_EQ(Calls().size(), 1u);
    // The name is sent without the ".desc" ending, in the form in which the backups command prints
    // it.
    EXPECT_EQ(Calls()[0].texts, (std::vector<std::u16string>{kDemo, u"定时备份-240305020602"}));

    m_server.restoreReply = 0;
    run = Run({"--tsv", "restore", "real", "x"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "failed\n");

    m_server.versionsReply = CScriptedServer::Versions{true, u"4.0.1", u"8.2"};
    run = Run({"versions", "real"});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.out, "program version   4.0.1\ndatabase version  8.2\n");
    EXPECT_EQ(Run({"versions", "demo", "--tsv"}).out, "4.0.1\t8.2\n");
    // The request has room for a backup name as second text. The tool leaves it empty when it asks
    // about a store.
    EXPECT_EQ(Calls().back().texts, (std::vector<std::u16string>{kDemo, u""}));

    m_server.versionsReply = CScriptedServer::Versions{false, u"", u""};
    run = Run({"versions", "real"});
    EXPECT_EQ(run.code, 1);
    // The failure is told on the error output, with exit code 1. That differs from a failed
    // restore, whose result goes to the normal output.
    EXPECT_NE(run.errors.find("could not read the versions"), std::string::npos);
}

TEST_F(StoreCommandsTest, ScheduleIsShownAndSetAndReadBack) {
    CtlRun run = Run({"schedule"});
    EXPECT_EQ(run.out, "scheduled backups: not set (off)\n");
    // 255 is what the server reports for a value that was not set, and this mode passes it on as
    // it is.
    EXPECT_EQ(Run({"schedule", "--tsv"}).out, "unset\t255\t255\t255\n");

    // Drops the calls of the two reads above, so that the first call below is the one that sets
    // the schedule.
    m_server.calls.clear();
    run = Run({"schedule", "set", "on", "1", "02:30"});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.out, "scheduled backups: on, every 1 day(s), after 02:30\n");
    // "on" travels as 1 and the time is split into hour and minute: on, 1, 02:30 becomes 1, 1, 2,
    // 30.
    EXPECT_EQ(Calls()[0], (HandlerCall{"OnSetAutoBackup", platform::kNoSocket, {}, {1, 1, 2, 30}}));
    // The scripted server keeps the schedule across its stop and start, so a second run of the
    // tool reads what the first one set.
    EXPECT_EQ(Run({"--tsv", "schedule"}).out, "on\t1\t2\t30\n");

    run = Run({"schedule", "set", "off", "0", "23:59"});
    EXPECT_EQ(run.out, "scheduled backups: off, every 0 day(s), after 23:59\n");

    // The server now takes the request but does not store it. The tool can notice this just by
    // reading the schedule back after setting it. The hour with one digit is accepted, since the
    // run gets as far as that check.
    m_server.keepsSchedule = false;
    run = Run({"schedule", "set", "on", "7", "3:05"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.errors.find("did not keep the new schedule"), std::string::npos);
}

TEST_F(StoreCommandsTest, WithoutAnAnswerItEndsWithItsOwnCode) {
    // No reply is scripted: a server that runs a backup already ignores the request.
    CtlRun run = Run({"--timeout", "1", "backup", "real", "b"});
    EXPECT_EQ(run.code, ctl::kExitNoAnswer);
    EXPECT_NE(run.errors.find("no answer to the backup"), std::string::npos) << run.errors;

    // Nothing listens on a port that was just given up.
    const platform::SocketHandle socket = platform::OpenListeningSocket(0, 1);
    const std::uint16_t port = platform::SocketLocalPort(socket);
    platform::CloseSocket(socket);
    // RunCtl is called directly, because Run() would start the scripted server and pass its port.
    run = RunCtl({"--port", std::to_string(port), "backups", "real"});
    EXPECT_EQ(run.code, ctl::kExitNoAnswer);
    EXPECT_NE(run.errors.find("cannot connect to 127.0.0.1 port " + std::to_string(port)),
              std::string::npos)
        << run.errors;
}

TEST_F(StoreCommandsTest, LongJobsKeepTheConnectionAliveUntilTheirReply) {
    m_server.backupReply = {1, u"备份成功!"};
    // The backup reply is held back until three keep-alives have come in, so Await can succeed
    // only if it sends them itself while it waits. The 20 ms given to the connection below keep
    // that short.
    m_server.keepAlivesBeforeBackupReply = 3;
    const std::uint16_t port = m_server.Start();
    ctl::CStoreConnection connection(std::chrono::milliseconds(20));
    std::string error;
    ASSERT_TRUE(connection.Connect("127.0.0.1", port, error)) << error;
    ASSERT_TRUE(connection.Send(ctl::CRequestFrame(net::CMD_BACKUP)
                                    .Slot(kReal, net::kStoreUnits)
                                    .Slot(u"b", net::kBackupTextUnits)
                                    .Slot(u"", net::kBackupTextUnits)
                                    .Bytes()));
    std::optional<ctl::CReceivedFrame> reply;
    // The 60 seconds are an upper bound for a slow machine; the wait ends as soon as the reply is
    // there.
    ASSERT_EQ(connection.Await(net::CMD_BACKUP_REPLY, std::chrono::seconds(60), reply),
              ctl::AwaitEnd::Received);
    // Units 0 and 1 hold the frame's length and command, so the result is at unit 2.
    EXPECT_EQ(reply->U16(2), 1);
    m_server.Stop();
    // The backup and at least three keep-alives. The raw list is counted, since Calls() leaves the
    // keep-alives out.
    EXPECT_GE(m_server.calls.size(), 4u);
}

TEST_F(StoreCommandsTest, BadCommandLinesAreRefusedBeforeAnythingIsSent) {
    // One more than the 255 units of a name's slot: such a name has to be refused, not cut, or the
    // backup would get another name than the one asked for.
    const std::string longName(256, 'n');
    // Many rows lie just past an edge: 24:00, 02:60, port 0, port 70000 above 65535. An interval
    // of 255 is refused too, being the value that an unset schedule shows.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"backup", "real"},
        {"backup", "real", "a", "b", "c"},
        {"backup", "shop", "a"},
        {"backup", "real", longName},
        {"backup", "real", ""},
        {"backups"},
        {"delete", "real"},
        {"restore", "demo"},
        {"versions"},
        {"schedule", "set", "on", "1"},
        {"schedule", "set", "maybe", "1", "02:30"},
        {"schedule", "set", "on", "1", "24:00"},
        {"schedule", "set", "on", "1", "02:60"},
        {"schedule", "set", "on", "255", "02:30"},
        {"schedule", "set", "on", "-1", "02:30"},
        {"schedule", "set", "on", "1", "0230"},
        {"--port", "0", "backups", "real"},
        {"--port", "70000", "backups", "real"},
        {"--timeout", "x", "backups", "real"},
        {"--host"},
        {"--frob", "backups", "real"},
        {"kick"},
        {"kick", "zero"},
        {"kick", "0"},
        {"status", "now"},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& argument : arguments) shown += argument + ' ';
        SCOPED_TRACE(shown);
        // No server is started in this test, so the usage code can come only from the check of the
        // arguments, before a connection is tried.
        const CtlRun run = RunCtl(arguments);
        EXPECT_EQ(run.code, ctl::kExitUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.errors.find("ledgerhubctl: "), std::string::npos);
    }
}

TEST_F(StoreCommandsTest, HelpForTheToolAndEachCommand) {
    CtlRun run = RunCtl({"--help"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("usage: ledgerhubctl [OPTIONS] COMMAND"), std::string::npos);
    for (const char* command : {"backup", "backups", "delete", "restore", "versions", "schedule",
                                "status", "clients", "kick", "bans"}) {
        SCOPED_TRACE(command);
        for (const auto& arguments : std::vector<std::vector<std::string>>{
                 {command, "--help"}, {"help", command}}) {
            run = RunCtl(arguments);
            EXPECT_EQ(run.code, 0);
            // rfind with position 0 looks at the start of the text alone, so the usage line must
            // come first in the output.
            EXPECT_EQ(run.out.rfind(std::string("usage: ledgerhubctl ") + command, 0), 0u)
                << run.out;
        }
    }
    run = RunCtl({"--version"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out.rfind("ledgerhubctl ", 0), 0u);
}

}  // namespace
}  // namespace ledgerhub::test
