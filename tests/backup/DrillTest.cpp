// Restore drills over the embedded provider and real folders: a sound backup drills clean, a
// backup of a database with a damaged index verifies byte-wise but fails the drill, and no
// scratch database or file is left behind, also after a drill that was cut off.

#include "ledgerhub/backup/BackupState.h"
#include "ledgerhub/backup/Drill.h"
#include "ledgerhub/backup/RestoreJob.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/StoreLock.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/support/FreedFiles.h"
#include "tests/support/IndexDamage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::Utf8;

// Names a killed drill would have left, and look-alikes no drill makes.
constexpr const char* kLeftScratch = "VRN_Data_drill0123456789ab";
constexpr const char* kLeftOrphan = "VRN_Demo_drillaaaaaaaaaaaa";
constexpr const char* kNotScratch = "VRN_Data_drillNotMine";

class DrillTest : public test::BackupTest {
protected:
    void SetUp() override {
        MakeFolders();
        MarkDatabase("VRN_Data", "real");
    }

    void BackUp(const std::string& name) {
        ASSERT_EQ(RunBackup(db::kRealStoreName, RealFolder() + "/" + name,
                            platform::Utf8ToWide(name), u"x", Site()),
                  BackupOutcome::Done);
    }
    std::string Databases() const {
        return Query("master", "select name, filename, logfilename from sysdatabases order by 1");
    }
    std::string Data() const { return m_data.Path(); }
    // What a drill must leave as it found it: the catalogue, the data folder's files, the
    // backups byte for byte, the live rows. (master.mdf itself changes while a drill runs.) The
    // provider frees the files of a dropped database in the background: those are waited for.
    std::string World() const {
        test::WaitForFreedFiles(Data());
        std::string world = Databases() + Products("VRN_Data");
        for (const std::string& file : Files(Data())) world += file + "\n";
        for (const std::string& file : Files(RealFolder())) {
            const auto bytes = platform::ReadWholeFile(RealFolder() + "/" + file, 1 << 30);
            world +=
                file + ":" + std::to_string(std::hash<std::string>()(bytes.value_or(""))) + "\n";
        }
        return world;
    }
    bool LogHas(const std::string& text) const {
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // A scratch database with its files, as a drill killed after its restore leaves it.
    void LeaveScratch(const std::string& scratch, const std::string& backup) {
        Exec("master", "RESTORE DATABASE [" + scratch + "] FROM DISK = '" + backup +
                           "' WITH RECOVERY, MOVE 'VRN_Data' TO '" + Data() + scratch +
                           ".mdf', MOVE 'VRN_Data_Log' TO '" + Data() + scratch + "_Log.ldf'");
    }

    BackupSite m_site = Site();
};

TEST_F(DrillTest, SoundBackupDrillsCleanAndLeavesEverythingAsItWas) {
    BackUp("first");
    BackUp("second");
    const std::string before = World();
    const DrillOutcome named = RunDrill(m_site, db::kRealStoreName, u"first");
    EXPECT_TRUE(named.drilled);
    EXPECT_TRUE(named.record.sound);
    EXPECT_EQ(Utf8(named.record.text), "ok");
    EXPECT_EQ(Utf8(named.record.backupName), "first");
    EXPECT_EQ(World(), before);
    EXPECT_TRUE(LogHas("恢复演练：我的店铺的备份first完好"));

    // Without a name: the newest backup of the store.
    const DrillOutcome newest = RunDrill(m_site, db::kRealStoreName, u"");
    EXPECT_TRUE(newest.record.sound);
    EXPECT_EQ(Utf8(newest.record.backupName), "second");
    const auto last = m_site.health->Snapshot(db::kRealStoreName).lastDrill;
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->sound);
    EXPECT_EQ(Utf8(last->backupName), "second");
    EXPECT_GT(last->time, 0);
    EXPECT_EQ(World(), before);
}

TEST_F(DrillTest, DamagedIndexVerifiesByteWiseButFailsTheDrill) {
    ASSERT_TRUE(test::DamageAnIndex(Data() + "VRN_Data.mdf"));
    BackUp("damaged");  // the BACKUP verifies the copy's bytes
    const std::string before = World();
    const DrillOutcome outcome = RunDrill(m_site, db::kRealStoreName, u"damaged");
    EXPECT_TRUE(outcome.drilled);
    EXPECT_FALSE(outcome.record.sound);
    EXPECT_NE(Utf8(outcome.record.text).find(test::kDamagedIndexName), std::string::npos)
        << Utf8(outcome.record.text);
    EXPECT_TRUE(LogHas("恢复演练：我的店铺的备份damaged失败：数据库检查发现问题："));
    const auto last = m_site.health->Snapshot(db::kRealStoreName).lastDrill;
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->sound);
    EXPECT_EQ(World(), before);
}

TEST_F(DrillTest, BackupThatIsNotWholeFailsWithoutARestore) {
    BackUp("cut");
    const std::string file = RealFolder() + "/cut.bak";
    // Half of it, whatever its form: a compressed backup of a small store is shorter than a page.
    const std::string bytes = *platform::ReadWholeFile(file, 1 << 30);
    test::WriteText(file, bytes.substr(0, bytes.size() / 2));
    const DrillOutcome outcome = RunDrill(m_site, db::kRealStoreName, u"cut");
    EXPECT_TRUE(outcome.drilled);
    EXPECT_FALSE(outcome.record.sound);
    EXPECT_EQ(Utf8(outcome.record.text), "the backup file is not whole or cannot be read");
    EXPECT_EQ(Databases().find("_drill"), std::string::npos);
}

TEST_F(DrillTest, NothingToDrillIsSaidAndNotRecorded) {
    const struct {
        std::u16string store;
        std::u16string name;
        std::string text;
    } cases[] = {
        {u"VRN_Data", u"", "unknown store"},
        {std::u16string(db::kRealStoreName), u"", "the store has no backup"},
        {std::u16string(db::kRealStoreName), u"missing", "no such backup"},
        {std::u16string(db::kRealStoreName), u"../体验店铺/x", "no such backup"},
    };
    for (const auto& c : cases) {
        const DrillOutcome outcome = RunDrill(m_site, c.store, c.name);
        EXPECT_FALSE(outcome.drilled) << c.text;
        EXPECT_EQ(Utf8(outcome.record.text), c.text);
    }
    EXPECT_FALSE(m_site.health->Snapshot(db::kRealStoreName).lastDrill);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(DrillTest, WhatAKilledDrillLeftGoesAtStartUpAndBeforeTheNextDrill) {
    BackUp("good");
    const std::string backup = RealFolder() + "/good.bak";
    const std::string clean = Databases();
    LeaveScratch(kLeftScratch, backup);
    // Killed between writing its file and making its entry; and a name no drill makes.
    test::WriteText(Data() + kLeftOrphan + std::string(".mdf"), "left");
    test::WriteText(Data() + kNotScratch + std::string(".mdf"), "someone else's");
    ASSERT_NE(Databases(), clean);

    RemoveInterruptedDrills(m_site);
    EXPECT_EQ(Databases(), clean);
    EXPECT_EQ(Files(Data()), (std::vector<std::string>{"VRN_Data.mdf", "VRN_Data_drillNotMine.mdf",
                                                       "VRN_Demo.mdf", "master.mdf"}));

    LeaveScratch(kLeftScratch, backup);
    EXPECT_TRUE(RunDrill(m_site, db::kRealStoreName, u"good").record.sound);
    EXPECT_EQ(Databases(), clean);
}

TEST_F(DrillTest, DrillWaitsWhileTheStoreIsRestored) {
    BackUp("good");
    std::unique_lock<std::mutex> restoring(StoreLock(db::kRealStoreDatabase));
    auto drill = std::async(std::launch::async,
                            [&] { return RunDrill(m_site, db::kRealStoreName, u"good"); });
    // However slow the machine, a drill that waits has done nothing yet.
    EXPECT_EQ(drill.wait_for(500ms), std::future_status::timeout);
    EXPECT_EQ(Databases().find("_drill"), std::string::npos);
    restoring.unlock();
    EXPECT_TRUE(drill.get().record.sound);
}

// The copy a restore keeps of the database it replaced (here the damaged one the restore was
// for) stays listed, but the store's newest backup, for the drill and the age the status and the
// monitoring report, is the newest one the store made.
TEST_F(DrillTest, ARestoresUndoCopyIsNeverTheStoresNewestBackup) {
    BackUp("good");
    ASSERT_TRUE(test::DamageAnIndex(Data() + "VRN_Data.mdf"));
    ASSERT_EQ(RunRestore({nullptr, platform::kNoConnection, std::u16string(db::kRealStoreName),
                          u"good", m_site, std::make_shared<platform::CSystemClock>()}),
              1);
    const auto newest = [&] {
        return ReadBackupState(m_site, {}, platform::UnixNow()).stores.front();
    };
    EXPECT_EQ(newest().kept, 2u);
    ASSERT_TRUE(newest().newest);
    EXPECT_EQ(Utf8(newest().newest->name), "good");
    const DrillOutcome drilled = RunDrill(m_site, db::kRealStoreName, u"");
    EXPECT_EQ(Utf8(drilled.record.backupName), "good");
    EXPECT_TRUE(drilled.record.sound) << Utf8(drilled.record.text);

    // With only the undo copy left, the store has no backup of its own.
    ASSERT_TRUE(platform::RemoveFile(RealFolder() + "/good.bak"));
    ASSERT_TRUE(platform::RemoveFile(RealFolder() + "/good.desc"));
    EXPECT_EQ(newest().kept, 1u);
    EXPECT_FALSE(newest().newest);
    EXPECT_FALSE(RunDrill(m_site, db::kRealStoreName, u"").drilled);
}

}  // namespace
}  // namespace ledgerhub::backup
