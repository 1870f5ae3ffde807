/*
 * Runs backups of the real store with a second, mirror root configured and checks which files,
 * status and log lines result on either root. The fixture writes a settings file, then drives a
 * backup through CBackupService on a job (ClientBackup) or calls RunBackup and MirrorStore
 * directly (BackUp). A test then compares the store's folder on both roots and reads the mirror
 * record from m_site.health. Later tests put a CRootWorker between caller and mirror, holding it
 * at a promise to fix the order of events. The order that matters is settings first, then the
 * mirror root, then the backup.
 */
#include "ledgerhub/backup/BackupService.h"
#include "ledgerhub/backup/Catalogue.h"
#include "ledgerhub/backup/Mirror.h"
#include "ledgerhub/backup/MirrorQueue.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/support/Fifo.h"
#include "tests/support/QueuedPost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::ReadText;
using test::Utf8;
using test::WriteText;

constexpr platform::ConnectionSerial kClient = 7;

// Backups with a mirror root beside the primary one, through the client's job where the reply
// matters and RunBackup where only the files do.
class MirrorTest : public test::BackupTest {
protected:
    // Configures no mirror: a test calls Settings itself, often several times with the same
    // m_site, so the tests rely on the settings file being read again for later backups.
    void SetUp() override {
        MarkDatabase("VRN_Data", "real");
        MakeFolders();
    }
    void TearDown() override { EXPECT_TRUE(m_runner.Stop(30s)); }

    // The path alone; the folder is not created here, because a missing mirror root is itself one
    // of the failure cases.
    std::string Mirror() const { return m_folder.File("镜像"); }
    std::string MirrorFolder() const { return Mirror() + "/" + Utf8(db::kRealStoreName); }

    // The settings file with the backup root and these further lines.
    void Settings(const std::string& lines) const {
        // Writes the whole file, so a line left out of a later call is a setting taken away. The
        // retention test uses this to make the mirror disappear for one backup.
        WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" +
                                  Root() + "\n" + lines);
    }

    // The client's backup and the status it hears (1 success, 0 failure), once its job, which
    // copies to the mirror after the reply, has ended.
    int ClientBackup(std::u16string_view name) {
        CBackupService service(m_post, m_runner.Launcher(), m_site);
        service.OnBackup(kClient, db::kRealStoreName, name, u"x");
        const auto message = m_post.Next();
        EXPECT_TRUE(message) << "no WM_BACKUP_DONE";
        // The reply comes before the mirror copy, so files and mirror record may still change
        // after Next returns. A running count of zero marks the end; the time limit turns a hang
        // into a failed expectation below.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (m_runner.Running() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(m_runner.Running(), 0u);
        // -1 keeps a missing reply apart from 0, the status of a backup that failed.
        return message ? service.OnBackupDone(message->lParam).status : -1;
    }

    // A backup as the schedule makes it: RunBackup, then the mirror copy.
    void BackUp(const std::string& name, std::u16string_view description = kAutomaticDescription) {
        const std::string path = RealFolder() + "/" + name;
        const std::u16string wide = platform::Utf8ToWide(name);
        // A failed ASSERT returns from this helper and not from the test, so the mirror copy is
        // skipped but the calling test goes on.
        ASSERT_EQ(RunBackup(db::kRealStoreName, path, wide, description, m_site),
                  BackupOutcome::Done);
        // Runs on the calling thread, so tests can look at the mirror as soon as BackUp returns,
        // without waiting for a job.
        MirrorStore(m_site, db::kRealStoreName);
    }

    MirrorRecord MirrorState() const { return m_site.health->Snapshot(db::kRealStoreName).mirror; }

    // Looks for a part of a line, so callers need not know what the log puts in front of the
    // message.
    bool LogHas(const std::string& text) const {
        const auto lines = LogLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != line.npos; });
    }

    std::uint64_t DatabaseBytes() const {
        // The row begins with the data file's path, ended by a tab; what follows the tab is cut
        // off before the file is measured.
        std::string path = DatabaseRow("VRN_Data");
        path = path.substr(0, path.find('\t'));
        return std::filesystem::file_size(path);
    }

    // Members are destroyed in reverse order, so the runner goes first, while the site and the
    // message queue its jobs use still exist.
    const BackupSite m_site = Site();
    test::CQueuedPost m_post;
    jobs::CJobRunner m_runner;
};

TEST_F(MirrorTest, AVerifiedPairLandsInTheMirrorByteForByte) {
    // Missing or empty: no mirror, nothing recorded.
    for (const std::string lines : {"", "BackUpMirror=\n"}) {
        Settings(lines);
        EXPECT_EQ(ClientBackup(u"Q0"), 1);
        // A copy also brings over pairs the mirror missed. If Q0 stayed on the primary root, it
        // would turn up beside Q1 once the mirror is configured and break the exact file list
        // below.
        std::filesystem::remove(RealFolder() + "/Q0.bak");
        std::filesystem::remove(RealFolder() + "/Q0.desc");
        EXPECT_EQ(MirrorState().lastCopyTime, 0);
        EXPECT_EQ(MirrorState().lastFailureTime, 0);
    }
    Settings("BackUpMirror=" + Mirror() + "\n");
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    EXPECT_EQ(ClientBackup(u"Q1"), 1);
    // The store folder is made owner-only; nothing but the pair is left in it.
    EXPECT_EQ(platform::FileMode(MirrorFolder()), 0700u);
    EXPECT_EQ(Files(MirrorFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
    for (const char* file : {"/Q1.bak", "/Q1.desc"}) {
        const auto original = platform::ReadWholeFile(RealFolder() + file, 1 << 30);
        // Without this check two failed reads would both be empty optionals and compare equal
        // below.
        ASSERT_TRUE(original && !original->empty());
        EXPECT_EQ(platform::ReadWholeFile(MirrorFolder() + file, 1 << 30), original) << file;
    }
    EXPECT_GT(MirrorState().lastCopyTime, 0);
    EXPECT_FALSE(MirrorState().failing);
}

TEST_F(MirrorTest, AMirrorStoreFolderThatExistsKeepsItsPermissionsAndLosesItsLeftovers) {
    // The slash at the end is deliberate: the root must lead to the same store folder with or
    // without it.
    Settings("BackUpMirror=" + Mirror() + "/\n");
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    ASSERT_TRUE(platform::CreateFolder(MirrorFolder(), 0750));
    // Sets the mode exactly, since a umask can take bits from the one asked for at creation.
    ASSERT_EQ(chmod(MirrorFolder().c_str(), 0750), 0);
    // Left by a copy whose process was killed.
    WriteText(MirrorFolder() + "/.partial-0123456789abcdef.tmp", "half");
    BackUp("Q1", u"x");
    EXPECT_EQ(platform::FileMode(MirrorFolder()), 0750u);
    EXPECT_EQ(Files(MirrorFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
}

TEST_F(MirrorTest, AMirrorThatCannotBeWrittenNeverFailsTheBackup) {
    // Each case fails for root too: no permission bits are relied on.
    struct Case {
        const char* name;
        std::string mirror;
        // Runs after the previous case's mirror root was removed and the settings were written, so
        // it builds its obstacle from nothing. A failed ASSERT inside it leaves the lambda, not
        // the test.
        std::function<void()> prepare;
    } cases[] = {
        {"missing root", Mirror(), [] {}},
        {"relative root", "镜像", [] {}},
        {"root is a file", Mirror(), [&] { WriteText(Mirror(), "x"); }},
        {"root links to a device", Mirror(),
         [&] { ASSERT_EQ(symlink("/dev/null", Mirror().c_str()), 0); }},
        {"store folder is a file", Mirror(),
         [&] {
             ASSERT_TRUE(platform::CreateFolder(Mirror()));
             WriteText(MirrorFolder(), "x");
         }},
        {"store folder is a FIFO", Mirror(),
         [&] {
             ASSERT_TRUE(platform::CreateFolder(Mirror()));
             // Opening a FIFO can block until the other end is opened, so this case also shows
             // that the copy gives up instead of waiting.
             ASSERT_EQ(mkfifo(MirrorFolder().c_str(), 0600), 0);
         }},
        {"the backup's name is a folder there", Mirror(),
         [&] {
             ASSERT_TRUE(platform::CreateFolder(Mirror()));
             ASSERT_TRUE(platform::CreateFolder(MirrorFolder()));
             ASSERT_TRUE(platform::CreateFolder(MirrorFolder() + "/Q1.bak"));
             // With a file inside, the folder cannot be cleared out of the way by a plain rmdir.
             WriteText(MirrorFolder() + "/Q1.bak/keep", "x");
         }},
        {"the description's name is a folder there", Mirror(),
         [&] {
             ASSERT_TRUE(platform::CreateFolder(Mirror()));
             ASSERT_TRUE(platform::CreateFolder(MirrorFolder()));
             ASSERT_TRUE(platform::CreateFolder(MirrorFolder() + "/Q1.desc"));
             WriteText(MirrorFolder() + "/Q1.desc/keep", "x");
         }},
        {"mirror is the primary root", Root(), [] {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // remove_all deletes a symbolic link itself and does not follow it, so the case that links
        // to /dev/null leaves the device alone.
        std::filesystem::remove_all(Mirror());
        std::filesystem::remove(RealFolder() + "/Q1.bak");
        std::filesystem::remove(RealFolder() + "/Q1.desc");
        Settings("BackUpMirror=" + each.mirror + "\n");
        each.prepare();
        const std::int64_t before = MirrorState().lastFailureTime;
        EXPECT_EQ(ClientBackup(u"Q1"), 1);
        EXPECT_EQ(Files(RealFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
        const MirrorRecord state = MirrorState();
        EXPECT_TRUE(state.failing);
        // Two cases may fail within one tick of the clock, so the time may equal the earlier one
        // but must not go back.
        EXPECT_GE(state.lastFailureTime, before);
        EXPECT_FALSE(state.lastFailureReason.empty());
        // The pair that failed, or the store when its folder on the mirror cannot be had.
        const std::string reason = "，" + Utf8(state.lastFailureReason);
        EXPECT_TRUE(LogHas("备份镜像复制失败：我的店铺/Q1" + reason) ||
                    LogHas("备份镜像复制失败：我的店铺" + reason));
        // No partial copy under a final name, and no temporary left.
        if (platform::IsDirectory(MirrorFolder()) && each.mirror != Root()) {
            // What may remain are the folders that prepare made. This covers the case where just
            // the description is blocked: a Q1.bak already copied must not stay behind without its
            // description.
            for (const auto& name : Files(MirrorFolder()))
                EXPECT_TRUE(platform::IsDirectory(MirrorFolder() + "/" + name)) << name;
        }
    }
    // A later copy that succeeds clears the failure.
    std::filesystem::remove_all(Mirror());
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    Settings("BackUpMirror=" + Mirror() + "\n");
    EXPECT_EQ(ClientBackup(u"Q2"), 1);
    EXPECT_FALSE(MirrorState().failing);
    EXPECT_GT(MirrorState().lastCopyTime, 0);
}

TEST_F(MirrorTest, PruningAndDeletionActOnBothRoots) {
    Settings("BackUpMirror=" + Mirror() + "\n");
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    BackUp("Q1", u"手工");
    std::vector<std::string> expected = {"Q1.bak", "Q1.desc"};
    for (int i = 1; i <= 11; ++i) {
        const std::string name = "自动备份-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        BackUp(name);
        // Ten automatic backups are kept, so of the eleven made 01 goes and 02 to 11 stay. With
        // the manual pair Q1, which is not counted, that makes 2 + 20 = 22 files on each root.
        if (i >= 2) expected.insert(expected.end(), {name + ".bak", name + ".desc"});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(RealFolder()), expected);
    EXPECT_EQ(Files(MirrorFolder()), expected);

    // The site has no mirror worker here, so the mirror's half of a delete has been done or has
    // failed by the time DeleteBackup returns.
    const CBackupCatalogue catalogue(m_site);
    EXPECT_EQ(catalogue.DeleteBackup(u"Q1", db::kRealStoreName), kDeleted);
    // The Latin letter Q sorts before the UTF-8 bytes of the Chinese names, so the first two
    // entries are the Q1 pair.
    expected.erase(expected.begin(), expected.begin() + 2);
    EXPECT_EQ(Files(RealFolder()), expected);
    EXPECT_EQ(Files(MirrorFolder()), expected);

    // The primary decides the answer: a mirror copy that stays is logged, not reported.
    ASSERT_TRUE(std::filesystem::remove(MirrorFolder() + "/自动备份-02.bak"));
    // A folder with a file in it now stands where the mirror's .bak was, so removing it fails, and
    // the description is expected to stay beside it.
    ASSERT_TRUE(platform::CreateFolder(MirrorFolder() + "/自动备份-02.bak"));
    WriteText(MirrorFolder() + "/自动备份-02.bak/keep", "x");
    EXPECT_EQ(catalogue.DeleteBackup(u"自动备份-02", db::kRealStoreName), kDeleted);
    EXPECT_FALSE(platform::PathExists(RealFolder() + "/自动备份-02.bak"));
    EXPECT_TRUE(platform::PathExists(MirrorFolder() + "/自动备份-02.desc"));
    EXPECT_TRUE(LogHas("删除备份镜像失败：我的店铺/自动备份-02"));

    // A copy only the mirror still holds goes with the client's delete too.
    ASSERT_TRUE(std::filesystem::remove(RealFolder() + "/自动备份-03.bak"));
    ASSERT_TRUE(std::filesystem::remove(RealFolder() + "/自动备份-03.desc"));
    EXPECT_EQ(catalogue.DeleteBackup(u"自动备份-03", db::kRealStoreName), kDeleteNotFound);
    EXPECT_FALSE(platform::PathExists(MirrorFolder() + "/自动备份-03.bak"));
    EXPECT_FALSE(platform::PathExists(MirrorFolder() + "/自动备份-03.desc"));
}

TEST_F(MirrorTest, TheCopyTakesNoLockAndNeverOutlivesAPairThatWentMeanwhile) {
    Settings("BackUpMirror=" + Mirror() + "\n");
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> meanwhile;  // under the store's lock
        bool kept;
    } cases[] = {
        {"left alone", [](const std::string&) {}, true},
        {"deleted",
         [](const std::string& path) {
             ASSERT_TRUE(platform::RemoveFile(path + ".bak"));
             ASSERT_TRUE(platform::RemoveFile(path + ".desc"));
         },
         false},
        {"replaced under its name",
         [](const std::string& path) {
             // The description is left alone, so both names still exist on the primary root. The
             // copy has to notice that the .bak is no longer the file it read.
             ASSERT_TRUE(platform::RemoveFile(path + ".bak"));
             WriteText(path + ".bak", "another");
         },
         false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string path = RealFolder() + "/Q1";
        std::filesystem::remove_all(MirrorFolder());
        std::filesystem::remove(path + ".bak");
        std::filesystem::remove(path + ".desc");
        ASSERT_EQ(RunBackup(db::kRealStoreName, path, u"Q1", u"x", m_site), BackupOutcome::Done);
        const std::int64_t failures = MirrorState().lastFailureTime;
        // The lock goes by the database's name, not the store's. Holding it here lets the test
        // change the primary pair at a known point: after the files are named on the mirror,
        // before the copy ends.
        std::unique_lock<std::mutex> store(StoreLock(u"VRN_Data"));
        // Needs its own thread, since the expected results rely on the copy checking the primary
        // pair once more under the lock held here. On this thread it would wait for itself.
        std::thread copy([&] { MirrorStore(m_site, db::kRealStoreName); });
        // The whole pair reaches the mirror while the store's lock is held elsewhere.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!platform::PathExists(MirrorFolder() + "/Q1.desc") &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined,
        // which ends the whole process.
        EXPECT_TRUE(platform::PathExists(MirrorFolder() + "/Q1.desc"));
        each.meanwhile(path);
        store.unlock();
        copy.join();
        const std::vector<std::string> pair = {"Q1.bak", "Q1.desc"};
        EXPECT_EQ(Files(MirrorFolder()), each.kept ? pair : std::vector<std::string>{});
        // Withdrawing a copy because its original went is a normal outcome and must not be
        // recorded as a mirror failure.
        EXPECT_EQ(MirrorState().lastFailureTime, failures);
    }
}

TEST_F(MirrorTest, TheNextCopyMendsWhatAKilledOrMissedCopyLeft) {
    Settings("BackUpMirror=" + Mirror() + "\n");
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    for (const std::u16string name : {u"Q0", u"Q1", u"Q2"}) {
        // RunBackup without MirrorStore leaves these three pairs on the primary root alone, as if
        // their copies had been missed.
        ASSERT_EQ(
            RunBackup(db::kRealStoreName, RealFolder() + "/" + Utf8(name), name, u"x", m_site),
            BackupOutcome::Done);
    }
    ASSERT_TRUE(platform::CreateFolder(MirrorFolder(), 0700));
    // Another backup's pair under the name; a copy killed after its .bak was named, cut short; a
    // description whose .bak went; a pair only the mirror holds, which may be all that is left
    // of it.
    WriteText(MirrorFolder() + "/Q0.bak", "another");
    WriteText(MirrorFolder() + "/Q0.desc", "another");
    WriteText(MirrorFolder() + "/Q1.bak", "half");
    WriteText(MirrorFolder() + "/Q2.desc", "x");
    WriteText(MirrorFolder() + "/Old.bak", "old");
    WriteText(MirrorFolder() + "/Old.desc", "old");
    // One copy run goes over the whole store, not just the new pair: it replaces Q0 and Q1,
    // completes Q2, adds Q3 and leaves Old alone, giving five pairs.
    BackUp("Q3", u"x");
    EXPECT_EQ(Files(MirrorFolder()),
              (std::vector<std::string>{"Old.bak", "Old.desc", "Q0.bak", "Q0.desc", "Q1.bak",
                                        "Q1.desc", "Q2.bak", "Q2.desc", "Q3.bak", "Q3.desc"}));
    for (const char* file :
         {"/Q0.bak", "/Q0.desc", "/Q1.bak", "/Q1.desc", "/Q2.bak", "/Q2.desc", "/Q3.bak"}) {
        EXPECT_EQ(platform::ReadWholeFile(MirrorFolder() + file, 1 << 30),
                  platform::ReadWholeFile(RealFolder() + file, 1 << 30))
            << file;
    }
    EXPECT_FALSE(MirrorState().failing);
}

TEST_F(MirrorTest, MissedPairsAreCopiedWithinTheMirrorsRetention) {
    const std::string withMirror = "BackUpMirror=" + Mirror() + "\nScheduledBackupsKept=2\n";
    Settings(withMirror);
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    BackUp("定时备份-240305023102");
    // Younger on the mirror than the pair the primary still lists: its delete never reached it.
    WriteText(MirrorFolder() + "/定时备份-240305023104.bak", "gone");
    WriteText(MirrorFolder() + "/定时备份-240305023104.desc", "gone");
    // The mirror was away for the next one.
    Settings("ScheduledBackupsKept=2\n");
    // MirrorStore finds no mirror configured, so the pair ending in 103 exists on the primary root
    // alone until the next backup.
    BackUp("定时备份-240305023103");
    Settings(withMirror);
    BackUp("Q9", u"手工");
    // With two kept, age alone would choose 103 and 104. The pairs the primary lists come first,
    // so 102 and 103 stay and 104 goes. Q9 is outside the scheduled family and takes no place.
    EXPECT_EQ(Files(MirrorFolder()),
              (std::vector<std::string>{"Q9.bak", "Q9.desc", "定时备份-240305023102.bak",
                                        "定时备份-240305023102.desc", "定时备份-240305023103.bak",
                                        "定时备份-240305023103.desc"}));
}

TEST_F(MirrorTest, TheMirrorHalfOfADeleteRunsOnTheWorkerBehindTheCopiesWaiting) {
    Settings("BackUpMirror=" + Mirror() + "\n");
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    BackUp("Q1", u"x");
    auto worker =
        std::make_shared<CRootWorker>("mirror", m_runner.Launcher(), 8, 60'000, m_folder.Path());
    BackupSite site = m_site;
    site.mirrorWorker = worker;
    // The worker busy elsewhere: whatever comes now waits.
    std::promise<void> gate;
    // share makes the future, and so the lambda holding it, copyable. The worker stays in this job
    // until the gate opens, which keeps the later requests in the queue.
    ASSERT_EQ(worker->Post(0, [opened = gate.get_future().share()] { opened.wait(); }),
              jobs::CSerialWorker::Posted::Queued);
    ASSERT_EQ(RunBackup(db::kRealStoreName, RealFolder() + "/Q2", u"Q2", u"x", site),
              BackupOutcome::Done);
    QueueMirrorCopy(site, db::kRealStoreName);
    QueueMirrorCopy(site, db::kRealStoreName);
    EXPECT_EQ(CBackupCatalogue(site).DeleteBackup(u"Q1", db::kRealStoreName), kDeleted);
    EXPECT_EQ(CBackupCatalogue(site).DeleteBackup(u"Q2", db::kRealStoreName), kDeleted);
    // The caller never touched the mirror.
    EXPECT_EQ(Files(MirrorFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
    // The waiting copies now run first and find Q1 and Q2 already gone from the primary. A copy
    // leaves alone what the mirror alone holds, so it takes the delete behind them to remove Q1
    // there.
    gate.set_value();
    const auto end = std::chrono::steady_clock::now() + 60s;
    // The worker runs as a job of m_runner that ends once nothing is waiting, so a count of zero
    // means its queue has been worked off.
    while (m_runner.Running() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(Files(MirrorFolder()).empty());
    EXPECT_TRUE(Files(RealFolder()).empty());
}

TEST_F(MirrorTest, OnlySilencePastTheLimitCountsAsTheMirrorNotAnswering) {
    // A long copy to a slow drive hears from it after every block.
    CRootWorker worker("mirror", m_runner.Launcher(), 8, 1'000, m_folder.Path());
    // Declared after the worker, so destroyed before it. If an ASSERT leaves the test early, the
    // abandoned promise makes the future ready and the waiting job can still end.
    std::promise<void> gate;
    ASSERT_EQ(worker.Post(0, [opened = gate.get_future().share()] { opened.wait(); }),
              jobs::CSerialWorker::Posted::Queued);
    const auto silent = [&] {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!worker.NotAnsweringForMs() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return worker.NotAnsweringForMs().has_value();
    };
    ASSERT_TRUE(silent());
    // Counts as a sign of life although the job is still held at the gate: the silence is measured
    // afresh, so the worker must fall silent for another full limit before it is reported again.
    worker.Progress();
    EXPECT_FALSE(worker.NotAnsweringForMs());
    EXPECT_TRUE(silent());
    gate.set_value();
}

TEST_F(MirrorTest, ABackupThatCannotFitFailsBeforeAnythingIsWritten) {
    Settings("BackUpMirror=" + Mirror() + "\n");
    ASSERT_TRUE(platform::CreateFolder(Mirror()));
    const std::uint64_t size = DatabaseBytes();
    ASSERT_GT(size, 0u);
    // One byte short of the database file's size. The check compares with the size of the
    // database, not with what the finished backup would take.
    m_drives->free[RealFolder()] = size - 1;
    EXPECT_EQ(ClientBackup(u"Q1"), 0);
    EXPECT_TRUE(Files(RealFolder()).empty());
    // Not even the store's folder was made on the mirror, so the backup ended before the mirror
    // was touched.
    EXPECT_FALSE(platform::PathExists(MirrorFolder()));
    EXPECT_TRUE(LogHas("备份失败，备份目录空间不足：我的店铺的数据库需要" + std::to_string(size) +
                       "字节，" + RealFolder() + "可用" + std::to_string(size - 1) + "字节"));
    const auto failure = m_site.health->Snapshot(db::kRealStoreName).lastFailure;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, "space");
    EXPECT_GT(failure->time, 0);
    EXPECT_NE(Utf8(failure->message).find(std::to_string(size)), std::string::npos);

    // Exactly the database's size fits.
    m_drives->free[RealFolder()] = size;
    EXPECT_EQ(ClientBackup(u"Q1"), 1);
    EXPECT_EQ(Files(RealFolder()), (std::vector<std::string>{"Q1.bak", "Q1.desc"}));
}

TEST_F(MirrorTest, ScheduledBackupsKeptBoundsTheScheduledFamilyOldestFirst) {
    struct Case {
        const char* setting;
        // A missing, zero, negative or unreadable setting means no limit, so all four stay; 2 and
        // 1 keep that many of the newest.
        std::size_t kept;  // of the four
    } cases[] = {
        {"", 4},
        {"ScheduledBackupsKept=0\n", 4},
        {"ScheduledBackupsKept=abc\n", 4},
        {"ScheduledBackupsKept=-1\n", 4},
        {"ScheduledBackupsKept=2\n", 2},
        {"ScheduledBackupsKept=1\n", 1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.setting);
        // Both roots start empty for each case; otherwise the scheduled pairs of the case before
        // would be counted against this one's limit.
        std::filesystem::remove_all(RealFolder());
        std::filesystem::remove_all(Mirror());
        MakeFolders();
        ASSERT_TRUE(platform::CreateFolder(Mirror()));
        Settings("BackUpMirror=" + Mirror() + "\n" + each.setting);
        BackUp("Q1", u"手工");
        BackUp("自动备份-01");
        std::vector<std::string> scheduled;
        for (int i = 1; i <= 4; ++i) {
            const std::string name = "定时备份-24030502310" + std::to_string(i);
            BackUp(name);
            scheduled.insert(scheduled.end(), {name + ".bak", name + ".desc"});
        }
        std::vector<std::string> expected = {"Q1.bak", "Q1.desc", "自动备份-01.bak",
                                             "自动备份-01.desc"};
        // Each backup adds two names, oldest first, so the last 2 * kept entries belong to the
        // newest. With kept at 2 these are the last four of eight names, the pairs numbered 3 and
        // 4. Q1 and the automatic pair stay whatever the setting.
        expected.insert(expected.end(), scheduled.end() - 2 * each.kept, scheduled.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Files(RealFolder()), expected);
        EXPECT_EQ(Files(MirrorFolder()), expected);
    }
}

}  // namespace
}  // namespace ledgerhub::backup
