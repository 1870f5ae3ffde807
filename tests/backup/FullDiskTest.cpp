// Drills and restores on a nearly full disk: a small tmpfs mounted in the test's own mount
// namespace holds the data folder or the backup root. A copy that would not fit is never
// started, so the disk the live store writes to is never filled by it.

#include "ledgerhub/backup/DiskRoom.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/backup/RestoreJob.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/platform/Process.h"
#include "tests/backup/BackupTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;

// A tmpfs of a few megabytes at the folder, gone with the test's mount namespace.
bool MountSmallDisk(const std::string& folder, int megabytes = 6) {
    platform::CreateFolder(folder, 0700);
    const auto run =
        platform::RunProgram({"/usr/bin/mount", "-t", "tmpfs", "-o",
                              "size=" + std::to_string(megabytes) + "m", "tmpfs", folder},
                             30s);
    return run && run->exitCode == 0;
}

// Store rows of about `megabytes` MB in all, so that its copy outgrows what is left; texts of
// an operation log, which compress, or random ones, which hardly do.
std::string GrowStatement(int megabytes, bool compressible = false) {
    return "insert into tblOperateInfo(Code, Flag, Info, Time) with recursive n(i) as (select 1 "
           "union all select i + 1 from n where i < " +
           std::to_string(megabytes * 1000) + ") select 'x', 0, " +
           (compressible ? "printf('%01000d', i)" : "hex(randomblob(500))") + ", '' from n";
}

class FullDiskTest : public test::InstallationTest {
protected:
    std::string Query(const std::string& database, const std::string& sql) const {
        const auto run = m_data->Ctl({"query", database, sql});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        return run.output;
    }
    void Exec(const std::string& database, const std::string& statement) const {
        const auto run = m_data->Ctl({"exec", database, statement});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
    }
    // The catalogue, the live rows and the files of the data folder and the store folder.
    std::string World() const {
        std::string world = Query("master", "select name, filename, status from sysdatabases") +
                            Query("VRN_Data", "select count(*) from tblOperateInfo");
        for (const std::string& file : Files(m_data->Path())) world += file + "\n";
        for (const std::string& file : Files(RealFolder())) world += file + "\n";
        return world;
    }
    bool LogHas(const std::string& text) const {
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::optional<test::CEmbeddedProviderData> m_data;
};

TEST_F(FullDiskTest, ADrillWithoutRoomInTheDataFolderTouchesNothing) {
    const std::string data = m_folder.File("sqldata");
    if (!MountSmallDisk(data)) GTEST_SKIP() << "mounting a tmpfs needs root";
    m_data.emplace(data + "/");
    MakeFolders();
    Exec("VRN_Data", GrowStatement(3));
    ASSERT_EQ(RunBackup(db::kRealStoreName, RealFolder() + "/B1", u"B1", u"x", Site()),
              BackupOutcome::Done);
    const std::string before = World();

    const BackupSite site = Site();
    const DrillOutcome outcome = RunDrill(site, db::kRealStoreName, u"B1");
    EXPECT_TRUE(outcome.drilled);
    EXPECT_TRUE(outcome.record.noRoom);
    EXPECT_FALSE(outcome.record.sound);
    EXPECT_TRUE(outcome.record.text.starts_with(u"not drilled: no room"))
        << test::Utf8(outcome.record.text);
    EXPECT_EQ(World(), before);
    const auto recorded = site.health->Snapshot(db::kRealStoreName).lastDrill;
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(recorded->noRoom);
    EXPECT_TRUE(LogHas("未能进行：数据目录空间不足"));
    // The live store still takes writes.
    Exec("VRN_Data", "insert into tblProduct(Code, Name) values ('after', 'after')");
}

// A compressed backup is a fraction of the database its drill restores: the room is weighed
// for the database, so the reserve the live store needs stays free.
TEST_F(FullDiskTest, ADrillOfACompressedBackupWeighsTheDatabaseItHolds) {
    const std::string data = m_folder.File("sqldata");
    constexpr int kDatabaseMegabytes = 30;
    // Room for a compressed backup and the reserve, not for the database and the reserve.
    if (!MountSmallDisk(data, 100)) GTEST_SKIP() << "mounting a tmpfs needs root";
    m_data.emplace(data + "/");
    MakeFolders();
    Exec("VRN_Data", GrowStatement(kDatabaseMegabytes, true));
    ASSERT_EQ(RunBackup(db::kRealStoreName, RealFolder() + "/B1", u"B1", u"x", Site()),
              BackupOutcome::Done);
    const auto backupBytes = std::filesystem::file_size(RealFolder() + "/B1.bak");
    const auto free = std::filesystem::space(data).available;
    ASSERT_GT(free, backupBytes + kRoomReserveBytes);
    ASSERT_LT(free, kDatabaseMegabytes * std::uint64_t{1000000} + kRoomReserveBytes);
    const std::string before = World();

    const DrillOutcome outcome = RunDrill(Site(), db::kRealStoreName, u"B1");
    EXPECT_TRUE(outcome.record.noRoom) << test::Utf8(outcome.record.text);
    EXPECT_EQ(World(), before);
}

TEST_F(FullDiskTest, ARestoreWhoseCopyCannotFitFailsBeforeTouchingTheDatabase) {
    if (!MountSmallDisk(Root())) GTEST_SKIP() << "mounting a tmpfs needs root";
    m_data.emplace();
    MakeFolders();
    ASSERT_EQ(RunBackup(db::kRealStoreName, RealFolder() + "/B1", u"B1", u"x", Site()),
              BackupOutcome::Done);
    Exec("VRN_Data", GrowStatement(7));
    const std::string before = World();

    RestoreJobRequest request{nullptr, 1,      std::u16string(db::kRealStoreName),
                              u"B1",   Site(), std::make_shared<platform::CSystemClock>()};
    EXPECT_EQ(RunRestore(request), 0);
    EXPECT_EQ(World(), before);
    EXPECT_TRUE(LogHas("备份目录空间不足，无法保存恢复前备份"));
}

}  // namespace
}  // namespace ledgerhub::backup
