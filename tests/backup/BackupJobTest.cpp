/*
 * Sends backup requests through CBackupService and checks both the reply and the files left on
 * disk. A request becomes a job on the runner, the job writes the backup and its description and
 * posts WM_BACKUP_DONE, and OnBackupDone turns that message into the reply. The tests play the
 * console: they take the message from the shared queue and pass it to the service, which stays
 * busy until then. Where order matters, a held store lock, a FIFO or a launcher that keeps its
 * jobs decides it, so no test depends on sleeping. The pruning test calls RunBackup directly,
 * without service or queue.
 */
#include "ledgerhub/backup/BackupService.h"
#include "ledgerhub/backup/Catalogue.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/support/Fifo.h"
#include "tests/support/QueuedPost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace ledgerhub::backup {

// Googletest finds this through argument-dependent lookup, so it has to stay in the named
// namespace; inside the unnamed one a failed comparison would not print the status and text.
void PrintTo(const BackupReply& reply, std::ostream* out) {
    *out << reply.status << " " << platform::WideToUtf8(reply.message);
}

namespace {

using namespace std::chrono_literals;
using test::ReadText;
using test::Utf8;
using test::WriteText;

// Goes out with each request and must come back in wParam, which Finish checks.
constexpr platform::ConnectionSerial kClient = 7;

class BackupJobTest : public test::BackupTest {
protected:
    void SetUp() override {
        // The two rows differ so that BackupHolds can tell which database a file really came from.
        MarkDatabase("VRN_Data", "real");
        MarkDatabase("VRN_Demo", "demo");
    }
    void TearDown() override {
        // The variables belong to the whole process. Clearing them here also covers a test that
        // left early through an ASSERT, so no later test inherits its damage or gate.
        unsetenv("LEDGERHUB_TEST_DAMAGE");
        unsetenv("LEDGERHUB_TEST_GATE");
        // Must hold for a runner that a test has already stopped, too.
        EXPECT_TRUE(m_runner.Stop(30s));
    }

    // Waits for the job's message and handles it the way the console does.
    BackupReply Finish(CBackupService& service) {
        const auto message = m_post.Next();
        EXPECT_TRUE(message) << "no WM_BACKUP_DONE";
        // Status 9 equals none of the expected replies, so the caller's comparison fails as well
        // and the empty message is not dereferenced.
        if (!message) return {9, u"no message"};
        EXPECT_EQ(message->message, platform::WM_BACKUP_DONE);
        EXPECT_EQ(static_cast<platform::ConnectionSerial>(message->wParam), kClient);
        // This call ends the busy state, not the posting of the message, hence the check comes
        // after it.
        const BackupReply reply = service.OnBackupDone(message->lParam);
        EXPECT_FALSE(service.BackupBusy());
        return reply;
    }

    // Each call makes a service of its own, so no busy state carries over between calls; the files
    // on disk do.
    BackupReply Backup(std::u16string_view store, std::u16string_view name,
                       std::u16string_view description,
                       std::u16string_view provider = db::kProviderLibrary) {
        CBackupService service(m_post, m_runner.Launcher(), Site(provider));
        service.OnBackup(kClient, store, name, description);
        // Holds even when the job has already finished on its thread, and for requests that cannot
        // succeed: an unknown store or a bad name is also answered by a job's message.
        EXPECT_TRUE(service.BackupBusy());
        return Finish(service);
    }

    // "<logical data file name>:<product names>:" of the database inside a backup file, read
    // from a copy restored from it beside the stores, whichever way the file holds it.
    std::string BackupHolds(const std::string& path) const {
        // Quotes are doubled for the statement: it's.bak is written as it''s.bak.
        const std::string disk = test::SqlText(path);
        std::istringstream header(Query("master", "RESTORE HEADERONLY FROM DISK = '" + disk + "'"));
        std::string logical;
        // The first tab-separated field is the database name, which also serves as the logical
        // name of the data file; the log's is the same with _Log added. Both are needed for the
        // MOVE clauses, which keep the copy off the live database's files.
        std::getline(header, logical, '\t');
        const std::string copy = m_data.Path() + "HoldsCopy";
        const auto restored =
            m_data.Ctl({"exec", "master",
                        "RESTORE DATABASE [HoldsCopy] FROM DISK = '" + disk +
                            "' WITH RECOVERY, MOVE '" + logical + "' TO '" + copy +
                            ".mdf', MOVE '" + logical + "_Log' TO '" + copy + "_Log.ldf'"});
        // The error becomes the result, so a failed restore shows up in the caller's comparison
        // with its reason.
        if (restored.exitCode != 0) return logical + ": not restored: " + restored.errors;
        std::istringstream products(Products("HoldsCopy"));
        std::string holds = logical + ":";
        // One product per line: the row "real" in VRN_Data gives "VRN_Data:real:".
        for (std::string product; std::getline(products, product);) holds += product + ":";
        // Frees the name and its files, since a test may call this several times.
        Exec("master", "drop database HoldsCopy");
        return holds;
    }

    std::vector<std::string> AllFiles() const {
        auto files = Files(RealFolder());
        // Each folder is sorted by itself, so the demo store's files follow all of the real
        // store's, whatever their names.
        for (const auto& name : Files(DemoFolder())) files.push_back("demo/" + name);
        return files;
    }

    // Declared before the runner and so destroyed after it: jobs post into this queue from their
    // own threads.
    test::CQueuedPost m_post;
    jobs::CJobRunner m_runner;
};

const BackupReply kDone{1, u"备份成功!"};
// The text speaks of the database connection, but the tests expect it also for an unusable name,
// an unknown store, a damaged file and a description that cannot be written.
const BackupReply kFailed{0, u"备份失败，服务器连接数据库出现错误！"};
const BackupReply kNoFolder{0, u"备份失败，服务器无法创建指定的备份路径！"};

// The cases cover a line feed stored as CR LF in the ANSI code page, a quote in the name that must
// survive the SQL statement, and a description of 300 characters cut to 255.
TEST_F(BackupJobTest, BacksUpEachStoreIntoItsFolderWithItsDescription) {
    struct Case {
        std::u16string store;
        std::u16string name;
        std::u16string description;
        std::string folder;
        std::string holds;
        std::string descriptionBytes;
    } cases[] = {
        {u"我的店铺", u"Q1", u"月底\n盘点", RealFolder(),
         "VRN_Data:real:", platform::WideToAnsi(u"月底") + "\r\n" + platform::WideToAnsi(u"盘点")},
        {u"体验店铺", u"it's", u"", DemoFolder(), "VRN_Demo:demo:", ""},
        {u"我的店铺", u"长", std::u16string(300, u'x'), RealFolder(),
         "VRN_Data:real:", std::string(255, 'x')},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(Utf8(each.name));
        EXPECT_EQ(Backup(each.store, each.name, each.description), kDone);
        const std::string base = each.folder + "/" + Utf8(each.name);
        EXPECT_EQ(BackupHolds(base + ".bak"), each.holds);
        // An empty description still gets its file: a missing one would read as "<missing>" and
        // not as "".
        EXPECT_EQ(ReadText(base + ".desc"), each.descriptionBytes);
    }
    // The complete list also shows that no temporary file stayed behind.
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{"Q1.bak", "Q1.desc", "长.bak", "长.desc",
                                                    "demo/it's.bak", "demo/it's.desc"}));
}

TEST_F(BackupJobTest, AnExistingBackupIsLeftAsItIs) {
    MakeFolders();
    WriteText(RealFolder() + "/Q1.bak", "older");
    const std::u16string name = u"Q1";
    EXPECT_EQ(Backup(u"我的店铺", name, u"x"),
              (BackupReply{0, u"备份失败，同名的备份文件[Q1]已经存在！"}));
    EXPECT_EQ(ReadText(RealFolder() + "/Q1.bak"), "older");
    // The refused request has not added a description to the older file either.
    EXPECT_EQ(Files(RealFolder()), std::vector<std::string>{"Q1.bak"});
    // The same name in the other store is another backup.
    EXPECT_EQ(Backup(u"体验店铺", name, u"x"), kDone);
}

// The names try separators of both kinds, dot names, a drive prefix, and surrogates that are alone
// or in the wrong order. Each must fail before anything is written.
TEST_F(BackupJobTest, RequestsThatNameNothingUsableFailWithNothingWritten) {
    MakeFolders();
    struct Case {
        std::u16string store;
        std::u16string name;
        std::u16string provider;
    } cases[] = {
        {u"其他店铺", u"Q1", u"MSSQLProvider.dll"},
        {u"..\\..\\Windows", u"Q1", u"MSSQLProvider.dll"},
        {u"", u"Q1", u"MSSQLProvider.dll"},
        {u"我的店铺", u"", u"MSSQLProvider.dll"},
        {u"我的店铺", u"..\\x", u"MSSQLProvider.dll"},
        {u"我的店铺", u"../x", u"MSSQLProvider.dll"},
        {u"我的店铺", u"a/b", u"MSSQLProvider.dll"},
        {u"我的店铺", u".", u"MSSQLProvider.dll"},
        {u"我的店铺", u"..", u"MSSQLProvider.dll"},
        {u"我的店铺", u"C:x", u"MSSQLProvider.dll"},
        {u"我的店铺", u"s\xD800", u"MSSQLProvider.dll"},
        {u"我的店铺", u"s\xDC00\xD800", u"MSSQLProvider.dll"},
        {u"我的店铺", u"Q1", u"NoSuchProvider.dll"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(Utf8(each.store + u" " + each.name + u" " + each.provider));
        EXPECT_EQ(Backup(each.store, each.name, u"x", each.provider), kFailed);
        EXPECT_EQ(AllFiles(), std::vector<std::string>{});
        // Catches a name that climbs out of its store folder: "../x" would put x.bak here, beside
        // the two folders, where AllFiles does not look.
        EXPECT_EQ(Files(Root()), (std::vector<std::string>{"体验店铺", "我的店铺"}));
    }
}

TEST_F(BackupJobTest, ARootThatCannotBeMadeIsReported) {
    // The parent folder does not exist. It must not be created along the way, so the root cannot
    // be made and the reply names the folder as the cause.
    WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" +
                              m_folder.File("missing/店铺备份") + "\n");
    EXPECT_EQ(Backup(u"我的店铺", u"Q1", u"x"), kNoFolder);
    EXPECT_FALSE(platform::PathExists(m_folder.File("missing")));
}

TEST_F(BackupJobTest, ADamagedBackupFailsVerificationAndIsRemoved) {
    setenv("LEDGERHUB_TEST_DAMAGE", "backup", 1);
    EXPECT_EQ(Backup(u"我的店铺", u"Q1", u"x", u"DamagingProvider.dll"), kFailed);
    EXPECT_EQ(AllFiles(), std::vector<std::string>{});
    unsetenv("LEDGERHUB_TEST_DAMAGE");
    // The same name works at once, so the failed run left nothing that would count as an existing
    // backup. It also shows that this provider works when no damage is asked for.
    EXPECT_EQ(Backup(u"我的店铺", u"Q1", u"x", u"DamagingProvider.dll"), kDone);
}

TEST_F(BackupJobTest, ABackupWhoseDescriptionCannotBeWrittenFailsAndLeavesNoFile) {
    MakeFolders();
    // A folder where the description belongs: the replace cannot put the file there.
    ASSERT_TRUE(platform::CreateFolder(RealFolder() + "/Q1.desc"));
    EXPECT_EQ(Backup(u"我的店铺", u"Q1", u"x"), kFailed);
    // The backup file is written before its description, so it has to be taken away again; left
    // there, it would block the name for the next attempt.
    EXPECT_EQ(Files(RealFolder()), std::vector<std::string>{"Q1.desc"});
}

TEST_F(BackupJobTest, TheEleventhAutomaticBackupPrunesTheOldest) {
    MakeFolders();
    const std::string folder = RealFolder();
    ASSERT_EQ(RunBackup(u"我的店铺", folder + "/Q1", u"Q1", u"手工", Site()), BackupOutcome::Done);
    // Has the same description as the automatic backups but another kind of name, and must neither
    // be counted nor pruned with them.
    ASSERT_EQ(RunBackup(u"我的店铺", folder + "/定时备份-240305023100", u"定时备份-240305023100",
                        kAutomaticDescription, Site()),
              BackupOutcome::Done);
    std::vector<std::string> expected = {"Q1.bak", "Q1.desc", "定时备份-240305023100.bak",
                                         "定时备份-240305023100.desc"};
    for (int i = 1; i <= 11; ++i) {
        const std::string name = "自动备份-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        ASSERT_EQ(RunBackup(u"我的店铺", folder + "/" + name, platform::Utf8ToWide(name),
                            kAutomaticDescription, Site()),
                  BackupOutcome::Done);
        // Number 01 is the one the eleventh run removes, so it is left out here. Numbers 02 to 11
        // remain, ten backups of two files each.
        if (i >= 2) {
            expected.push_back(name + ".bak");
            expected.push_back(name + ".desc");
        }
        if (i == 10) {
            EXPECT_EQ(Files(folder).size(), 24u);  // ten automatic, the manual and the scheduled
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(folder), expected);
}

TEST_F(BackupJobTest, StaleTemporariesAreRemovedAtTheNextBackup) {
    MakeFolders();
    // Left by a backup whose process (a process id no system hands out) was killed.
    WriteText(RealFolder() + "/Q0.bak.partial2147483646-0123456789ab.tmp", "half");
    // Ends in .tmp but lacks the ".partial" part with process id, so the clean-up must leave it.
    WriteText(RealFolder() + "/keep.tmp", "not ours");
    EXPECT_EQ(Backup(u"我的店铺", u"Q1", u"x"), kDone);
    EXPECT_EQ(Files(RealFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc", "keep.tmp"}));
}

TEST_F(BackupJobTest, AFileThatGoesBeforeItsDescriptionIsNeverListedOrReportedDone) {
    MakeFolders();
    const std::string gate = m_folder.File("gate");
    // Opening a FIFO for writing blocks until the other side opens it for reading. That makes the
    // test and the job meet at the gate without any timing.
    test::CFifo fifo(gate);
    ASSERT_TRUE(fifo.Made());
    setenv("LEDGERHUB_TEST_DAMAGE", "verified-gate", 1);
    setenv("LEDGERHUB_TEST_GATE", gate.c_str(), 1);
    const CBackupCatalogue catalogue(Site());
    const std::string file = RealFolder() + "/Q1.bak";
    struct Case {
        const char* name;
        std::function<int()> remove;  // while the backup waits between verifying and describing
        int removed;
        BackupReply reply;
        std::vector<std::string> files;
    } cases[] = {
        // A client's delete finds the store busy and leaves the backup alone.
        {"deleted by a client",
         [&] { return catalogue.DeleteBackup(u"Q1", u"我的店铺"); },
         kDeleteAccessDenied,
         kDone,
         {"Q1.bak", "Q1.desc"}},
        // What no lock keeps out is seen before the description is written.
        {"removed from outside",
         [&] { return platform::RemoveFile(file) ? kDeleted : -9; },
         kDeleted,
         kFailed,
         {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        CBackupService service(m_post, m_runner.Launcher(), Site(u"DamagingProvider.dll"));
        service.OnBackup(kClient, u"我的店铺", u"Q1", u"x");
        int removed = 0;
        {
            // Opens once the backup is verified; the backup goes on when it closes.
            std::ofstream waiting(gate);
            ASSERT_TRUE(platform::PathExists(file));
            removed = each.remove();
        }
        // Has to come after the block above: the job stays at the gate until the stream closes,
        // and before that no message can arrive.
        const BackupReply reply = Finish(service);
        EXPECT_EQ(removed, each.removed);
        EXPECT_EQ(reply, each.reply);
        EXPECT_EQ(Files(RealFolder()), each.files);
        // A listed backup has its file, a backup reported done is listed, a deleted one is gone.
        const bool listed = catalogue.ListDescriptions(u"我的店铺").size() == 1;
        EXPECT_EQ(listed, platform::PathExists(file));
        // In the first case the backup is listed and reported done, in the second neither; a mix
        // of the two would be the error this test looks for.
        EXPECT_EQ(listed, reply == kDone);
        EXPECT_TRUE(removed != kDeleted || !platform::PathExists(file));
        // Once the backup has ended, the delete goes through.
        catalogue.DeleteBackup(u"Q1", u"我的店铺");
    }
    EXPECT_FALSE(fifo.Released());
}

TEST_F(BackupJobTest, OneJobAtATime) {
    // Keeping the job instead of running it guarantees that the second request meets a busy
    // service.
    std::vector<jobs::Job> held;
    CBackupService service(
        m_post,
        [&](jobs::Job job) {
            held.push_back(std::move(job));
            return true;
        },
        Site());
    service.OnBackup(kClient, u"我的店铺", u"Q1", u"x");
    service.OnBackup(kClient, u"体验店铺", u"Q2", u"y");
    // The second request is dropped: it starts no job, so no message will come for it.
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(m_runner.Start(std::move(held[0])));
    EXPECT_EQ(Finish(service), kDone);
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
    // After the reply the next request is served.
    service.OnBackup(kClient, u"我的店铺", u"Q1", u"x");
    // The moved-from first job still has its place in the vector, so the new one is at index 1.
    ASSERT_EQ(held.size(), 2u);
    ASSERT_TRUE(m_runner.Start(std::move(held[1])));
    // This particular refusal shows that the second job really ran and found the first one's file.
    EXPECT_EQ(Finish(service), (BackupReply{0, u"备份失败，同名的备份文件[Q1]已经存在！"}));
}

TEST_F(BackupJobTest, AJobThatCannotStartLeavesTheServiceFree) {
    CBackupService service(
        m_post, [](jobs::Job) { return false; }, Site());
    service.OnBackup(kClient, u"我的店铺", u"Q1", u"x");
    // Without a job there will be no message and no OnBackupDone, so OnBackup itself has to give
    // up the busy state.
    EXPECT_FALSE(service.BackupBusy());
}

TEST_F(BackupJobTest, ABackupWaitsWhileItsStoreIsBeingRestored) {
    MakeFolders();
    // The lock goes by the database name, not the store's display name, and is the one a restore
    // holds.
    std::unique_lock<std::mutex> restoring(StoreLock(u"VRN_Demo"));
    CBackupService demo(m_post, m_runner.Launcher(), Site());
    demo.OnBackup(kClient, u"体验店铺", u"D1", u"x");
    // The other store is not held up.
    EXPECT_EQ(Backup(u"我的店铺", u"R1", u"x"), kDone);
    // Also needs the runner to run two jobs at once, as the other store's backup finished while
    // this one was waiting. Both share queue and client serial, but the blocked job could not
    // post, so the message taken was the other's.
    EXPECT_FALSE(platform::PathExists(DemoFolder() + "/D1.bak"));
    EXPECT_TRUE(demo.BackupBusy());
    restoring.unlock();
    EXPECT_EQ(Finish(demo), kDone);
    EXPECT_EQ(BackupHolds(DemoFolder() + "/D1.bak"), "VRN_Demo:demo:");
}

TEST_F(BackupJobTest, AJobStillRunningAtExitEndsAndPostsIntoTheLivingQueue) {
    MakeFolders();
    std::unique_lock<std::mutex> restoring(StoreLock(u"VRN_Data"));
    {
        // Destroyed at the end of this block while its job still waits for the lock, so the job
        // must be able to finish without the service.
        CBackupService service(m_post, m_runner.Launcher(), Site());
        service.OnBackup(kClient, u"我的店铺", u"Q1", u"x");
    }
    // The console has gone; the runner refuses new work and waits out the deadline.
    EXPECT_FALSE(m_runner.Stop(0ms));
    // The earlier Stop ran out of time, yet from that call on new jobs are refused.
    EXPECT_FALSE(m_runner.Start([] {}));
    restoring.unlock();
    EXPECT_TRUE(m_runner.Stop(60s));
    // No waiting is needed: Stop returned true, so the job has ended and its message must already
    // be queued.
    const auto message = m_post.Next(0ms);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->message, platform::WM_BACKUP_DONE);
    // Compared in its raw form, because the service that would turn it into a reply is gone.
    EXPECT_EQ(message->lParam, kBackupReplyDone);
}

}  // namespace
}  // namespace ledgerhub::backup
