#include "ledgerhub/backup/RestoreRecovery.h"
#include "ledgerhub/backup/RestoreService.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProcessList.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/support/QueuedPost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::Utf8;
using test::WriteText;

constexpr platform::SocketHandle kClient = 9;

class RestoreTest : public test::BackupTest {
protected:
    void SetUp() override {
        MakeFolders();
        MarkDatabase("VRN_Data", "real");
        MarkDatabase("VRN_Demo", "demo");
    }
    void TearDown() override {
        unsetenv("LEDGERHUB_TEST_DAMAGE");
        EXPECT_TRUE(m_runner.Stop(30s));
    }

    void BackUp(std::u16string_view store, const std::string& name) {
        ASSERT_EQ(RunBackup(store, StoreFolder(store) + "/" + name, platform::Utf8ToWide(name),
                            u"x", db::kProviderLibrary),
                  BackupOutcome::Done);
    }

    // Runs one restore through the service and handles its WM_RESTORE_DONE as the console does.
    int Restore(std::u16string_view store, std::u16string_view name,
                std::u16string_view provider = db::kProviderLibrary) {
        CRestoreService service(m_post, m_runner.Launcher(), Site(provider));
        service.OnRestore(kClient, store, name);
        EXPECT_TRUE(service.RestoreBusy());
        const auto message = m_post.Next();
        EXPECT_TRUE(message) << "no WM_RESTORE_DONE";
        if (!message) return -1;
        EXPECT_EQ(message->message, platform::WM_RESTORE_DONE);
        EXPECT_EQ(static_cast<platform::SocketHandle>(message->wParam), kClient);
        const int result = service.OnRestoreDone(message->lParam);
        EXPECT_FALSE(service.RestoreBusy());
        return result;
    }

    std::string DataFolder() const { return m_data.Path(); }
    std::string SafetyCopy(std::u16string_view store) const {
        return SafetyCopyPath(StoreFolder(store));
    }
    bool HasSafetyCopy() const {
        return platform::PathExists(SafetyCopy(db::kRealStoreName)) ||
               platform::PathExists(SafetyCopy(db::kDemoStoreName));
    }

    test::CQueuedPost m_post;
    jobs::CJobRunner m_runner;
};

TEST_F(RestoreTest, RestoresEachStoreInPlaceAndLeavesTheOtherAlone) {
    struct Case {
        std::u16string store;
        std::string database;
        std::string other;
        std::string otherProducts;
    } cases[] = {
        {u"我的店铺", "VRN_Data", "VRN_Demo", "demo\n"},
        {u"体验店铺", "VRN_Demo", "VRN_Data", "real\nreal later\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.database);
        BackUp(each.store, "B1");
        MarkDatabase(each.database, each.database == "VRN_Data" ? "real later" : "demo later");
        const std::string file = Query(
            "master", "select filename from sysdatabases where name = '" + each.database + "'");
        const std::string products = Products(each.database);

        EXPECT_EQ(Restore(each.store, u"B1"), 1);
        EXPECT_EQ(Products(each.database), each.database == "VRN_Data" ? "real\n" : "demo\n");
        EXPECT_EQ(DatabaseRow(each.database), file.substr(0, file.size() - 1) + "\t" +
                                                  DataFolder() + each.database +
                                                  "_Log.ldf\tONLINE\n");
        EXPECT_EQ(Products(each.other), each.otherProducts);
        EXPECT_EQ(Files(StoreFolder(each.store)), (std::vector<std::string>{"B1.bak", "B1.desc"}));
        // The restored store is written to again.
        MarkDatabase(each.database, "real later");
    }
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(RestoreTest, RestoresThatCannotStartTouchNothing) {
    BackUp(db::kRealStoreName, "B1");
    WriteText(RealFolder() + "/bad.bak", "not a backup");
    ASSERT_TRUE(platform::CreateFolder(RealFolder() + "/folder.bak"));
    MarkDatabase("VRN_Data", "live");
    struct Case {
        std::u16string store;
        std::u16string name;
        std::u16string provider;
    } cases[] = {
        {u"我的店铺", u"missing", u"MSSQLProvider.dll"},
        {u"我的店铺", u"bad", u"MSSQLProvider.dll"},
        {u"我的店铺", u"folder", u"MSSQLProvider.dll"},
        {u"我的店铺", u"..", u"MSSQLProvider.dll"},
        {u"我的店铺", u"../我的店铺/B1", u"MSSQLProvider.dll"},
        {u"我的店铺", u"", u"MSSQLProvider.dll"},
        {u"..\\..\\我的店铺", u"B1", u"MSSQLProvider.dll"},
        {u"其他店铺", u"B1", u"MSSQLProvider.dll"},
        {u"我的店铺", u"B1", u"NoSuchProvider.dll"},
    };
    const std::string row = DatabaseRow("VRN_Data");
    for (const auto& each : cases) {
        SCOPED_TRACE(Utf8(each.store + u" " + each.name + u" " + each.provider));
        EXPECT_EQ(Restore(each.store, each.name, each.provider), 0);
        EXPECT_EQ(Products("VRN_Data"), "real\nlive\n");
        EXPECT_EQ(DatabaseRow("VRN_Data"), row);
        EXPECT_FALSE(HasSafetyCopy());
    }
}

TEST_F(RestoreTest, AStoreWithoutItsDatabaseGetsNone) {
    BackUp(db::kDemoStoreName, "D1");
    ASSERT_EQ(m_data.Ctl({"drop-db", "VRN_Demo"}).exitCode, 0);
    EXPECT_EQ(Restore(db::kDemoStoreName, u"D1"), 0);
    EXPECT_EQ(DatabaseRow("VRN_Demo"), "");
    EXPECT_FALSE(HasSafetyCopy());
}

TEST_F(RestoreTest, AForeignBackupFailsAndTheLiveDatabaseIsPutBack) {
    BackUp(db::kDemoStoreName, "D1");
    std::filesystem::copy_file(DemoFolder() + "/D1.bak", RealFolder() + "/foreign.bak");
    MarkDatabase("VRN_Data", "live");
    const std::string row = DatabaseRow("VRN_Data");
    EXPECT_EQ(Restore(db::kRealStoreName, u"foreign"), 0);
    EXPECT_EQ(Products("VRN_Data"), "real\nlive\n");
    EXPECT_EQ(DatabaseRow("VRN_Data"),
              row.substr(0, row.find('\t') + 1) + DataFolder() + "VRN_Data_Log.ldf\tONLINE\n");
    EXPECT_EQ(Products("VRN_Demo"), "demo\n");
    EXPECT_FALSE(HasSafetyCopy());
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{
                  "[1] 恢复我的店铺的备份foreign失败，已用恢复前备份还原数据库VRN_Data"});
}

TEST_F(RestoreTest, ARestoreFailingAfterTheDatabaseWasReplacedRollsBack) {
    setenv("LEDGERHUB_TEST_DAMAGE", "restore-log", 1);
    BackUp(db::kRealStoreName, "damage-log");
    MarkDatabase("VRN_Data", "live");
    EXPECT_EQ(Restore(db::kRealStoreName, u"damage-log", u"DamagingProvider.dll"), 0);
    EXPECT_EQ(Products("VRN_Data"), "real\nlive\n");
    EXPECT_NE(DatabaseRow("VRN_Data").find("\tONLINE\n"), std::string::npos);
    EXPECT_FALSE(HasSafetyCopy());
    ASSERT_EQ(LogLines().size(), 1u);
}

TEST_F(RestoreTest, ANameWithAQuoteRestores) {
    BackUp(db::kDemoStoreName, "it's");
    MarkDatabase("VRN_Demo", "later");
    EXPECT_EQ(Restore(db::kDemoStoreName, u"it's"), 1);
    EXPECT_EQ(Products("VRN_Demo"), "demo\n");
}

TEST_F(RestoreTest, OneRestoreAtATime) {
    std::vector<jobs::Job> held;
    CRestoreService service(
        m_post,
        [&](jobs::Job job) {
            held.push_back(std::move(job));
            return true;
        },
        Site());
    service.OnRestore(kClient, u"我的店铺", u"B1");
    service.OnRestore(kClient, u"体验店铺", u"B1");
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(service.RestoreBusy());
    EXPECT_EQ(service.OnRestoreDone(0), 0);
    service.OnRestore(kClient, u"体验店铺", u"B1");
    EXPECT_EQ(held.size(), 2u);
}

class RestoreRecoveryTest : public RestoreTest {
protected:
    // What a restore leaves when the machine stops right after the drop: the copy, no database.
    void LeaveSafetyCopy(std::u16string_view store, const std::string& database) {
        Exec("master", "BACKUP DATABASE [" + database + "] TO DISK = '" + SafetyCopy(store) + "'");
    }
};

TEST_F(RestoreRecoveryTest, AMissingDatabaseIsRestoredFromItsSafetyCopy) {
    LeaveSafetyCopy(db::kDemoStoreName, "VRN_Demo");
    ASSERT_EQ(m_data.Ctl({"drop-db", "VRN_Demo"}).exitCode, 0);
    RecoverInterruptedRestores(Site());
    EXPECT_EQ(Products("VRN_Demo"), "demo\n");
    EXPECT_NE(DatabaseRow("VRN_Demo").find("\tONLINE\n"), std::string::npos);
    EXPECT_FALSE(HasSafetyCopy());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"[1] 启动时发现未完成的恢复留下的恢复前备份" +
                                                   SafetyCopy(db::kDemoStoreName) +
                                                   "：已还原数据库VRN_Demo并删除"});
}

TEST_F(RestoreRecoveryTest, ADatabaseLeftRestoringIsRestoredFromItsSafetyCopy) {
    BackUp(db::kRealStoreName, "B1");
    MarkDatabase("VRN_Data", "live");
    LeaveSafetyCopy(db::kRealStoreName, "VRN_Data");
    Exec("master", "RESTORE DATABASE [VRN_Data] FROM DISK = '" + RealFolder() +
                       "/B1.bak' WITH NORECOVERY, REPLACE");
    ASSERT_NE(DatabaseRow("VRN_Data").find("RESTORING"), std::string::npos);
    RecoverInterruptedRestores(Site());
    EXPECT_EQ(Products("VRN_Data"), "real\nlive\n");
    EXPECT_FALSE(HasSafetyCopy());
}

TEST_F(RestoreRecoveryTest, AWholeDatabaseKeepsItsDataAndTheCopyGoes) {
    LeaveSafetyCopy(db::kRealStoreName, "VRN_Data");
    MarkDatabase("VRN_Data", "after the copy");
    RecoverInterruptedRestores(Site());
    EXPECT_EQ(Products("VRN_Data"), "real\nafter the copy\n");
    EXPECT_FALSE(HasSafetyCopy());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"[1] 启动时发现未完成的恢复留下的恢复前备份" +
                                                   SafetyCopy(db::kRealStoreName) +
                                                   "：数据库VRN_Data完好，已删除"});
}

TEST_F(RestoreRecoveryTest, ADamagedCopyIsKeptAndReported) {
    WriteText(SafetyCopy(db::kDemoStoreName), "half a copy");
    ASSERT_EQ(m_data.Ctl({"drop-db", "VRN_Demo"}).exitCode, 0);
    RecoverInterruptedRestores(Site());
    EXPECT_TRUE(platform::PathExists(SafetyCopy(db::kDemoStoreName)));
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"[1] 启动时发现未完成的恢复留下的恢复前备份" +
                                       SafetyCopy(db::kDemoStoreName) + "：文件已损坏，已保留"});
    // Nothing to find: nothing is logged.
    platform::RemoveFile(SafetyCopy(db::kDemoStoreName));
    RecoverInterruptedRestores(Site());
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(RestoreRecoveryTest, UnfinishedFilesOfGoneWritersAreRemoved) {
    // 2147483646: a process id no system hands out.
    const std::string gone = RealFolder() + "/B1.bak.partial2147483646-0123456789ab.tmp";
    const std::string goneDemo =
        DemoFolder() + "/恢复前备份.safe.partial2147483646-abcdef012345.tmp";
    const std::string running = RealFolder() + "/B2.bak.partial" +
                                std::to_string(platform::ThisProcessId()) + "-0123456789ab.tmp";
    // A description killed while it replaced its file.
    const std::string description = RealFolder() + "/B1.desc.tmp-PVPKHa";
    const std::string kept = RealFolder() + "/B1.desc";
    std::filesystem::create_directories(RealFolder());
    std::filesystem::create_directories(DemoFolder());
    for (const std::string& file : {gone, goneDemo, running, description, kept}) {
        WriteText(file, "half a backup");
    }
    platform::CPartialFile writer;  // still being written: its writer holds it
    ASSERT_TRUE(writer.Hold(running));
    RecoverInterruptedRestores(Site());
    EXPECT_FALSE(platform::PathExists(gone));
    EXPECT_FALSE(platform::PathExists(goneDemo));
    EXPECT_FALSE(platform::PathExists(description));
    EXPECT_TRUE(platform::PathExists(running));
    EXPECT_TRUE(platform::PathExists(kept));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(RestoreRecoveryTest, ARestoreAfterAFailedRollbackUsesTheCopyItLeft) {
    // A copy left behind with its database gone: a later restore keeps it as its fallback.
    LeaveSafetyCopy(db::kDemoStoreName, "VRN_Demo");
    BackUp(db::kDemoStoreName, "D1");
    Exec("master", "RESTORE DATABASE [VRN_Demo] FROM DISK = '" + DemoFolder() +
                       "/D1.bak' WITH NORECOVERY, REPLACE");
    EXPECT_EQ(Restore(db::kDemoStoreName, u"D1"), 1);
    EXPECT_EQ(Products("VRN_Demo"), "demo\n");
    EXPECT_FALSE(HasSafetyCopy());
}

}  // namespace
}  // namespace ledgerhub::backup
