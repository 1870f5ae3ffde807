/*
 * Drives the backup requests from end to end: a client connected to a listening console sends
 * frames, the console takes them in its cycle, the services work in the test's folders and
 * databases, and the answers are read back as 16-bit units. The console does its part only while a
 * test cycles it, so the helpers send first and then cycle until the wanted frames have come.
 * Backups and restores run as jobs, and their replies leave in a later cycle, once the job's
 * message is handled. Files that a test merely needs beforehand are made directly, without the
 * protocol.
 */
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/net/Protocol.h"
#include "tests/backup/BackupConsole.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::CReply;
using test::Utf8;
using test::WriteText;

// Each test gets its own console, client and job runner. The runner and the clock are declared
// before the console because its initializer takes both, and they also outlive it, as members are
// destroyed in reverse order.
class BackupConsoleTest : public test::BackupTest {
protected:
    void SetUp() override {
        MakeFolders();
        // Port 0 lets the system pick a free port, which is then asked for, so tests running side
        // by side do not collide.
        ASSERT_TRUE(m_console.Listen(0));
        ASSERT_TRUE(m_client.Connect(m_console.ListeningPort()));
        // Connecting does not wait for the console, which sees the client in a cycle; a test
        // starts once the connection is on its list.
        ASSERT_TRUE(Cycles([&] { return m_console.Connections().size() == 1; }));
    }
    // The runner is stopped while the console still exists, since the console is destroyed first
    // and jobs post their messages to its queue.
    void TearDown() override { EXPECT_TRUE(m_runner.Stop(30s)); }

    template <typename Condition>
    bool Cycles(Condition condition) {
        return test::CycleUntil([&] { m_console.Cycle(); }, condition);
    }
    // Sends one request and cycles the console until one frame can be read. The outcome of the
    // cycling is dropped, so a missing answer shows as an empty optional, which callers must check
    // before using it.
    std::optional<CReply> Ask(const std::vector<std::uint8_t>& request) {
        EXPECT_TRUE(m_client.Send(request));
        std::optional<CReply> reply;
        Cycles([&] { return (reply = m_client.TryRead()).has_value(); });
        return reply;
    }
    // Every frame that arrives until `count` have.
    std::vector<CReply> AskMany(const std::vector<std::uint8_t>& request, std::size_t count) {
        // The inner loop drains what has arrived before counting, so the result can hold more than
        // `count` frames, and fewer when they do not come. Tests that depend on the number check
        // it themselves.
        EXPECT_TRUE(m_client.Send(request));
        std::vector<CReply> replies;
        Cycles([&] {
            while (auto reply = m_client.TryRead()) replies.push_back(*reply);
            return replies.size() >= count;
        });
        return replies;
    }
    // Runs the backup on the test's own thread, past the console and its job runner, so the files
    // exist on return. A failed ASSERT leaves only this helper, not the test that called it.
    void BackUp(std::u16string_view store, std::u16string_view name,
                std::u16string_view description) {
        ASSERT_EQ(
            RunBackup(store, StoreFolder(store) + "/" + Utf8(name), name, description, Site()),
            BackupOutcome::Done);
    }
    // The expected text for a file's creation time, in local time. The file must exist, as the
    // optional is dereferenced unchecked. A format may use only the leading fields, as the ones
    // without seconds do.
    static std::u16string DateOf(const std::string& path, const char* format) {
        const auto local = LocalTimeOfFile(*platform::FileCreationTime(path));
        return FormatFields(format, local.year, local.month, local.day, local.hour, local.minute,
                            local.second);
    }

    test::CFakeClock m_clock;
    jobs::CJobRunner m_runner;
    std::vector<jobs::Job> m_held;
    // Jobs wait until the test hands them to the runner.
    jobs::JobLauncher m_holdJobs = [this](jobs::Job job) {
        // Returning true reports the job as launched, so the service counts it as running although
        // nothing has started.
        m_held.push_back(std::move(job));
        return true;
    };
    test::CBackupConsole m_console{m_clock, Site(), m_runner.Launcher()};
    test::CProtocolClient m_client;
};

TEST_F(BackupConsoleTest, ABackupRequestIsAnsweredWhenItsJobEnds) {
    const auto reply = Ask(test::BackupRequest(u"体验店铺", u"Q1", u"月底"));
    ASSERT_TRUE(reply);
    // Lengths count 16-bit units and include the length and the command: 2 + 1 for the result +
    // 255 for the message = 258.
    EXPECT_EQ(reply->Length(), 258);
    EXPECT_EQ(reply->Command(), net::CMD_BACKUP_REPLY);
    EXPECT_EQ(reply->U16(2), 1);
    // The message slot has a fixed size: 5 characters and 250 zeros fill its 255 units.
    EXPECT_EQ(reply->Units(3, 255), u"备份成功!" + std::u16string(250, u'\0'));
    EXPECT_EQ(Files(DemoFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
}

TEST_F(BackupConsoleTest, AMessageLongerThanItsSlotIsCut) {
    // With \".bak\" the name takes 254 bytes, just under the usual Linux limit of 255 for a file
    // name, so the older file can still be created.
    const std::u16string name(250, u'n');
    WriteText(RealFolder() + "/" + Utf8(name) + ".bak", "older");
    const auto reply = Ask(test::BackupRequest(u"我的店铺", name, u"x"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->U16(2), 0);
    // 13 characters come before the name and 6 after it, 269 in all. The slot keeps the first 255,
    // which are the 13 and 242 of the name's 250, with no terminating zero.
    const std::u16string message = u"备份失败，同名的备份文件[" + name + u"]已经存在！";
    EXPECT_EQ(reply->Units(3, 255), message.substr(0, 255));
}

TEST_F(BackupConsoleTest, ABackupRequestWhileOneRunsGetsNoReply) {
    // A second console whose launcher only holds jobs, so the first backup is certain to be
    // unfinished when the second request is taken.
    test::CBackupConsole console(m_clock, Site(), m_holdJobs);
    ASSERT_TRUE(console.Listen(0));
    test::CProtocolClient client;
    ASSERT_TRUE(client.Connect(console.ListeningPort()));
    ASSERT_TRUE(test::CycleUntil([&] { console.Cycle(); },
                                 [&] { return console.Connections().size() == 1; }));
    ASSERT_TRUE(client.Send(test::BackupRequest(u"我的店铺", u"Q1", u"x")));
    ASSERT_TRUE(client.Send(test::BackupRequest(u"我的店铺", u"Q2", u"x")));
    // Frames are taken in order: once the keep-alive is answered the second backup was seen.
    ASSERT_TRUE(client.Send(test::BareRequest(net::CMD_KEEPALIVE)));
    std::optional<CReply> reply;
    ASSERT_TRUE(test::CycleUntil([&] { console.Cycle(); },
                                 [&] { return (reply = client.TryRead()).has_value(); }));
    EXPECT_EQ(reply->Command(), net::CMD_KEEPALIVE_REPLY);
    // One held job for two requests: the second was dropped before it reached the launcher.
    ASSERT_EQ(m_held.size(), 1u);
    ASSERT_TRUE(m_runner.Start(std::move(m_held[0])));
    ASSERT_TRUE(test::CycleUntil([&] { console.Cycle(); },
                                 [&] { return (reply = client.TryRead()).has_value(); }));
    EXPECT_EQ(reply->U16(2), 1);
    EXPECT_EQ(Files(RealFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
    // Gives a late answer to the second request the chance to arrive before its absence is
    // checked.
    for (int i = 0; i < 5; ++i) console.Cycle();
    EXPECT_FALSE(client.TryRead());
}

TEST_F(BackupConsoleTest, ARestoreRequestIsAnsweredWhenItsJobEnds) {
    BackUp(db::kDemoStoreName, u"D1", u"x");
    const auto reply = Ask(test::RestoreRequest(u"体验店铺", u"D1"));
    ASSERT_TRUE(reply);
    // The length, the command and the result; unlike a backup's reply, this one carries no
    // message.
    EXPECT_EQ(reply->Length(), 3);
    EXPECT_EQ(reply->Command(), net::CMD_RESTORE_REPLY);
    EXPECT_EQ(reply->U16(2), 1);
    // A backup that does not exist is answered too, with result 0, so the client is not left
    // waiting.
    const auto refused = Ask(test::RestoreRequest(u"体验店铺", u"missing"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->U16(2), 0);
}

// Backups are zstd-compressed unless BackUpCompression is 0, and so is the copy a restore takes
// first; whichever way it was written, a backup restores every row of every table.
TEST_F(BackupConsoleTest, BackupsAreCompressedUnlessTurnedOffAndEitherKindRestoresEveryRow) {
    // Pages of rows of every kind of column, NULLs and Chinese text included.
    Exec("VRN_Data",
         "insert into tblProduct(Code, Name, CostPrice) with recursive n(i) as (select 1 union "
         "all select i + 1 from n where i < 3000) select 'P' || i, '商品 ' || i, i * 0.25 from n");
    Exec("VRN_Data",
         "insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice, Note) select ID, "
         "'2026-12-01', ID % 7, CostPrice, case when ID % 3 = 0 then null else '备注' || ID end "
         "from tblProduct");
    // Taken before the first backup; each restore below must bring the database back to exactly
    // these rows.
    const std::string rows = StoreRows("VRN_Data");
    // Guards the comparisons: two nearly empty dumps would match without proving anything.
    ASSERT_GT(rows.size(), 100'000u);
    struct Case {
        std::string name;
        std::string settings;
        std::string format;
    } cases[] = {
        {"absent", "", "zstd"},
        {"on", "BackUpCompression=1\n", "zstd"},
        {"off", "BackUpCompression=0\n", "plain"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Rewritten while the same console keeps running, so the setting has to take effect
        // without a restart.
        WriteSettings(each.settings);
        const std::u16string name = platform::Utf8ToWide(each.name);
        auto reply = Ask(test::BackupRequest(u"我的店铺", name, u"x"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->U16(2), 1);
        EXPECT_EQ(BackupFormat(RealFolder() + "/" + each.name + ".bak"), each.format);

        // Written to after the backup, so that the restore has something to undo.
        MarkDatabase("VRN_Data", "after " + each.name);
        // Listed after the backup and before the restore, so that the difference is what the
        // restore added. The binary search below relies on the list being sorted.
        const auto before = Files(RealFolder());
        reply = Ask(test::RestoreRequest(u"我的店铺", name));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->U16(2), 1);
        EXPECT_EQ(StoreRows("VRN_Data"), rows);
        std::vector<std::string> added;
        for (const std::string& file : Files(RealFolder())) {
            if (file.ends_with(".bak") && !std::binary_search(before.begin(), before.end(), file))
                added.push_back(file);
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_TRUE(added[0].starts_with("恢复前备份-")) << added[0];
        EXPECT_EQ(BackupFormat(RealFolder() + "/" + added[0]), "plain");
    }

    // A backup written before compression, drilled and restored by a console that compresses.
    WriteSettings("");
    // \"off\" is the uncompressed backup that the last pass of the loop left behind.
    const DrillOutcome drill = RunDrill(Site(), db::kRealStoreName, u"off");
    EXPECT_TRUE(drill.record.sound) << Utf8(drill.record.text);
    MarkDatabase("VRN_Data", "after the upgrade");
    const auto reply = Ask(test::RestoreRequest(u"我的店铺", u"off"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->U16(2), 1);
    EXPECT_EQ(StoreRows("VRN_Data"), rows);
}

TEST_F(BackupConsoleTest, TheScheduleIsSetAndRead) {
    // Setting the schedule has no reply to wait for. Frames are taken in order, so once the
    // following question is answered the file has been written and can be read.
    m_client.Send(test::SetAutoBackupRequest(1, 3, 2, 30));
    const auto reply = Ask(test::BareRequest(net::CMD_GET_AUTOBACKUP));
    // Enabled, days between backups, hour and minute, one to a line.
    EXPECT_EQ(test::ReadText(Root() + "/autobackup.ini"), "1\r\n3\r\n2\r\n30\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Length(), 6);
    EXPECT_EQ(reply->Command(), net::CMD_GET_AUTOBACKUP_REPLY);
    EXPECT_EQ((std::array{reply->U16(2), reply->U16(3), reply->U16(4), reply->U16(5)}),
              (std::array<std::uint16_t, 4>{1, 3, 2, 30}));
}

TEST_F(BackupConsoleTest, TheListCountsDownAndCarriesTheFourTexts) {
    BackUp(db::kRealStoreName, u"Q1", u"月底\n盘点");
    BackUp(db::kRealStoreName, u"自动备份-1", u"自动备份");
    BackUp(db::kRealStoreName, u"Q3", u"");
    BackUp(db::kDemoStoreName, u"D1", u"demo");
    // A backup without its description is not listed.
    platform::RemoveFile(RealFolder() + "/Q3.desc");
    // The opposite of Q3: a backup file that never had a description. With D1 in the other store,
    // three entries remain.
    WriteText(RealFolder() + "/Q4.bak", "x");
    BackUp(db::kRealStoreName, u"Q5", std::u16string(255, u'长'));

    const auto replies = AskMany(test::ListBackupsRequest(u"我的店铺"), 3);
    ASSERT_EQ(replies.size(), 3u);
    std::map<std::u16string, std::u16string> descriptions;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const CReply& reply = replies[i];
        EXPECT_EQ(reply.Command(), net::CMD_LIST_BACKUPS_REPLY);
        // The number counts the frames still to come, this one included: 3, 2, 1. A client knows
        // from the 1 that the list is complete.
        EXPECT_EQ(reply.U16(2), 3 - i);
        // The texts start after the length, the command and the number; each Text call moves `at`
        // past what it read, so the length check below proves that nothing follows the fourth.
        std::size_t at = 3;
        const std::u16string name = reply.Text(at);
        const std::u16string description = reply.Text(at);
        const std::u16string dateText = reply.Text(at);
        const std::u16string sortKey = reply.Text(at);
        EXPECT_EQ(reply.Length(), at);
        // The listed name ends in \".desc\", so the dates compared are those of the description
        // file, not of the backup.
        const std::string path = RealFolder() + "/" + Utf8(name);
        EXPECT_EQ(dateText, DateOf(path, "%04d-%02d-%02d %02d:%02d"));
        EXPECT_EQ(sortKey, DateOf(path, "%04d%02d%02d%02d%02d"));
        descriptions[name] = description;
    }
    // 127 characters fill the file; the frame has room for all of them.
    EXPECT_EQ(descriptions,
              (std::map<std::u16string, std::u16string>{{u"Q1.desc", u"月底\n盘点"},
                                                        {u"自动备份-1.desc", u"自动备份"},
                                                        {u"Q5.desc", std::u16string(127, u'长')}}));
}

TEST_F(BackupConsoleTest, FifosAndLinksWhereFilesBelongReadAsEmpty) {
    BackUp(db::kRealStoreName, u"Q1", u"x");
    // A plain read of these would hang or not end: a FIFO waits for a writer and /dev/zero has no
    // end.
    test::CFifo description(RealFolder() + "/fifo.desc");
    test::CFifo schedule(Root() + "/autobackup.ini");
    ASSERT_TRUE(description.Made());
    ASSERT_TRUE(schedule.Made());
    std::filesystem::create_symlink("/dev/zero", RealFolder() + "/zero.desc");
    std::filesystem::create_symlink("/dev/tty", RealFolder() + "/tty.desc");
    // Leads to a regular file that holds \"x\", yet must read as empty: links are not followed
    // even when their target is harmless.
    std::filesystem::create_symlink(RealFolder() + "/Q1.desc", RealFolder() + "/link.desc");

    std::map<std::u16string, std::u16string> descriptions;
    for (const CReply& reply : AskMany(test::ListBackupsRequest(u"我的店铺"), 5)) {
        std::size_t at = 3;
        const std::u16string name = reply.Text(at);
        descriptions[name] = reply.Text(at);
    }
    EXPECT_EQ(descriptions, (std::map<std::u16string, std::u16string>{{u"Q1.desc", u"x"},
                                                                      {u"fifo.desc", u""},
                                                                      {u"link.desc", u""},
                                                                      {u"tty.desc", u""},
                                                                      {u"zero.desc", u""}}));
    const auto reply = Ask(test::BareRequest(net::CMD_GET_AUTOBACKUP));
    ASSERT_TRUE(reply);
    // 255 in all four fields is the answer when no schedule can be read.
    EXPECT_EQ((std::array{reply->U16(2), reply->U16(3), reply->U16(4), reply->U16(5)}),
              (std::array<std::uint16_t, 4>{255, 255, 255, 255}));
    EXPECT_FALSE(description.Released());
    EXPECT_FALSE(schedule.Released());
}

TEST_F(BackupConsoleTest, StoresWithoutBackupsListOneEmptyFrame) {
    for (const std::u16string_view store :
         {u"体验店铺", u"..\\..\\Windows", u"../体验店铺", u"其他店铺", u""}) {
        SCOPED_TRACE(Utf8(store));
        const auto reply = Ask(test::ListBackupsRequest(store));
        ASSERT_TRUE(reply);
        // Low byte first: length 3, command 38, number 0 and no texts. An empty list still gets a
        // frame, so the client can tell it from silence.
        EXPECT_EQ(reply->bytes, (std::vector<std::uint8_t>{3, 0, 38, 0, 0, 0}));
    }
}

TEST_F(BackupConsoleTest, TheListIsInNameOrder) {
    // Neither plain code order nor lower-case order: by code \"B\" (0x42) would precede \"a\"
    // (0x61), and in lower case \"_\" (0x5F) would come first. Compared in upper case the order
    // holds: A 0x41, B 0x42, _ 0x5F, É 0xC9.
    const std::vector<std::u16string> ordered = {
        u"a.desc",          u"B.desc",          u"_c.desc",        u"É.desc",
        u"定时备份-1.desc", u"自动备份-1.desc", u"自动备份-2.desc"};
    // Created last to first, so a list in order of creation would fail.
    for (auto name = ordered.rbegin(); name != ordered.rend(); ++name)
        WriteText(RealFolder() + "/" + Utf8(*name), "x");
    std::vector<std::u16string> names;
    for (const CReply& reply : AskMany(test::ListBackupsRequest(u"我的店铺"), ordered.size())) {
        std::size_t at = 3;
        names.push_back(reply.Text(at));
    }
    EXPECT_EQ(names, ordered);
}

TEST_F(BackupConsoleTest, TheNewestBackupTimeHasSeconds) {
    auto reply = Ask(test::LatestBackupRequest(u"我的店铺"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Length(), 130);
    // Without a backup the text is 128 zeros, and the frame keeps its length of 2 + 128.
    EXPECT_EQ(reply->Units(2, 128), std::u16string(128, u'\0'));

    BackUp(db::kRealStoreName, u"A", u"x");
    BackUp(db::kRealStoreName, u"自动备份-1", u"自动备份");
    BackUp(db::kRealStoreName, u"定时备份-240305023100", u"自动备份");
    // The time comes from the backup file's creation, not from the digits in its name.
    const std::u16string newest =
        DateOf(RealFolder() + "/定时备份-240305023100.bak", "%d-%02d-%02d %02d:%02d:%02d");
    ASSERT_EQ(newest.size(), 19u);
    reply = Ask(test::LatestBackupRequest(u"我的店铺"));
    ASSERT_TRUE(reply);
    // 19 characters and 109 zeros fill the 128 units.
    EXPECT_EQ(reply->Units(2, 128), newest + std::u16string(128 - 19, u'\0'));
    for (const std::u16string_view store : {u"体验店铺", u"..\\我的店铺"}) {
        reply = Ask(test::LatestBackupRequest(store));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Units(2, 128), std::u16string(128, u'\0'));
    }
}

TEST_F(BackupConsoleTest, TheFolderIsTheRecordedRoot) {
    auto reply = Ask(test::BareRequest(net::CMD_GET_BACKUP_FOLDER));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Command(), net::CMD_GET_BACKUP_FOLDER_REPLY);
    const std::u16string root = platform::Utf8ToWide(Root());
    // This text has no fixed slot: the frame is as long as the path plus 2.
    EXPECT_EQ(reply->Length(), 2 + root.size());
    EXPECT_EQ(reply->Units(2, root.size()), root);

    // The key stays but holds no value. The console is already running, so the root must be looked
    // up anew; the answer is then a bare header of length 2.
    WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n");
    reply = Ask(test::BareRequest(net::CMD_GET_BACKUP_FOLDER));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, (std::vector<std::uint8_t>{2, 0, 42, 0}));
}

TEST_F(BackupConsoleTest, RequestsLeaveTheOperatorsFolderPermissionsAlone) {
    // Both modes carry the set-group-ID bit, and the two differ for other users, so a request that
    // reset either folder to some standard mode would show.
    std::filesystem::permissions(Root(), std::filesystem::perms(02775));
    std::filesystem::permissions(RealFolder(), std::filesystem::perms(02770));
    EXPECT_TRUE(Ask(test::ListBackupsRequest(u"我的店铺")));
    EXPECT_TRUE(Ask(test::BareRequest(net::CMD_GET_BACKUP_FOLDER)));
    EXPECT_TRUE(Ask(test::BareRequest(net::CMD_GET_AUTOBACKUP)));
    const auto reply = Ask(test::BackupRequest(u"我的店铺", u"Q1", u"x"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->U16(2), 1);
    EXPECT_EQ(platform::FileMode(Root()), 02775u);
    EXPECT_EQ(platform::FileMode(RealFolder()), 02770u);
}

TEST_F(BackupConsoleTest, DeletionAnswersWithItsCode) {
    BackUp(db::kRealStoreName, u"Q1", u"x");
    BackUp(db::kRealStoreName, u"Q2", u"x");
    platform::RemoveFile(RealFolder() + "/Q2.desc");
    WriteText(RealFolder() + "/Q3.desc", "only the description");
    // A folder in the backup's place: it exists under the right name but cannot be removed as a
    // file.
    ASSERT_TRUE(platform::CreateFolder(RealFolder() + "/locked.bak"));
    WriteText(RealFolder() + "/locked.desc", "x");
    BackUp(db::kDemoStoreName, u"D1", u"x");
    // The file a lone surrogate would have been written as.
    BackUp(db::kDemoStoreName, u"s\uFFFD", u"x");
    // 0 means deleted, 0xFFFF that no such backup was found or the name was refused, 0xFFFE that
    // it is there but could not be deleted. The cases run in order against the same files, so the
    // second Q1 finds the first one gone.
    struct Case {
        std::u16string name;
        std::u16string store;
        std::uint16_t code;
    } cases[] = {
        {u"Q1", u"我的店铺", 0},
        {u"Q1", u"我的店铺", 0xFFFF},
        {u"Q2", u"我的店铺", 0},  // the backup without its description
        {u"Q3", u"我的店铺", 0},  // the description without its backup
        {u"locked", u"我的店铺", 0xFFFE},
        {u"D1", u"我的店铺", 0xFFFF},
        {u"../体验店铺/D1", u"我的店铺", 0xFFFF},
        {u"..\\体验店铺\\D1", u"我的店铺", 0xFFFF},
        {u"D1", u"..\\..\\Windows", 0xFFFF},
        {u"D1", u"我的店铺/../体验店铺", 0xFFFF},
        {u"..", u"体验店铺", 0xFFFF},
        {u"", u"体验店铺", 0xFFFF},
        {u"s\xD800", u"体验店铺", 0xFFFF},
        {u"s\xDBFF", u"体验店铺", 0xFFFF},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(Utf8(each.name + u" " + each.store));
        const auto reply = Ask(test::DeleteBackupRequest(each.name, each.store));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Length(), 3);
        EXPECT_EQ(reply->Command(), net::CMD_DELETE_BACKUP_REPLY);
        EXPECT_EQ(reply->U16(2), each.code);
    }
    // What could not be deleted keeps its listing; the other store was never touched.
    EXPECT_EQ(Files(RealFolder()), (std::vector<std::string>{"locked.bak", "locked.desc"}));
    // D1 outlived the attempts to reach it by a path from the other store, and the U+FFFD file
    // those with a lone surrogate.
    EXPECT_EQ(Files(DemoFolder()),
              (std::vector<std::string>{"D1.bak", "D1.desc", "s\uFFFD.bak", "s\uFFFD.desc"}));
}

}  // namespace
}  // namespace ledgerhub::backup
