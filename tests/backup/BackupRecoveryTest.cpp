#include "ledgerhub/backup/BackupRecovery.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/Schedule.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::Utf8;
using test::WriteText;

const std::string kMarker = Utf8(kBackupMarkerName);
constexpr std::u16string_view kName = u"定时备份-260101020000";

class BackupRecoveryTest : public test::BackupTest {
protected:
    void TearDown() override {
        unsetenv("LEDGERHUB_TEST_DAMAGE");
        unsetenv("LEDGERHUB_TEST_GATE");
    }

    BackupOutcome Backup(const BackupSite& site) const {
        return RunBackup(db::kRealStoreName, RealFolder() + "/" + Utf8(kName), kName,
                         kAutomaticDescription, site);
    }
};

// A scheduled backup killed at each of its steps, then the start-up sweep: what the kill left
// unlisted goes, so the name is free and the schedule's next tick backs the store up again; a
// backup without description that a person put there stays.
TEST_F(BackupRecoveryTest, ABackupKilledAtEachStepLeavesNothingUnlistedAfterTheSweep) {
    MakeFolders();
    const std::string name = Utf8(kName);
    const std::string gate = m_folder.File("gate");
    test::CFifo fifo(gate);
    ASSERT_TRUE(fifo.Made());
    setenv("LEDGERHUB_TEST_GATE", gate.c_str(), 1);
    struct Case {
        const char* step;
        // The gate the backup is killed in; empty: it runs to its end and the marker is written
        // again, as a kill between the description and the marker's removal leaves it.
        const char* gate;
        std::vector<std::string> killed;  // the store folder after the kill
        std::vector<std::string> swept;   // and after the sweep
        BackupOutcome again;              // a backup of the same name after the sweep
    } cases[] = {
        {"before BACKUP",
         "backup-gate",
         {"theirs.bak", kMarker},
         {"theirs.bak"},
         BackupOutcome::Done},
        {"after BACKUP wrote the file",
         "backed-up-gate",
         {"theirs.bak", kMarker, name + ".bak"},
         {"theirs.bak"},
         BackupOutcome::Done},
        {"after the verification",
         "verified-gate",
         {"theirs.bak", kMarker, name + ".bak"},
         {"theirs.bak"},
         BackupOutcome::Done},
        {"after the description",
         "",
         {"theirs.bak", kMarker, name + ".bak", name + ".desc"},
         {"theirs.bak", name + ".bak", name + ".desc"},
         BackupOutcome::FileExists},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.step);
        for (const auto& file : Files(RealFolder()))
            platform::RemoveFile(RealFolder() + "/" + file);
        // A person's backup without its description: no marker names it.
        WriteText(RealFolder() + "/theirs.bak", "not ours");
        setenv("LEDGERHUB_TEST_DAMAGE", each.gate, 1);
        test::CChildProcess child;
        ASSERT_TRUE(child.Fork([&] {
            Backup(Site(u"DamagingProvider.dll"));
            WriteBackupMarker(RealFolder(), kName);
        }));
        if (*each.gate != '\0') {
            // Opens once the backup waits in the gate.
            std::ofstream waiting(gate);
            ASSERT_TRUE(child.Kill());
            ASSERT_EQ(child.Wait(120s), 128 + 9);
        } else {
            ASSERT_EQ(child.Wait(120s), 0);
        }
        unsetenv("LEDGERHUB_TEST_DAMAGE");
        EXPECT_EQ(Files(RealFolder()), each.killed);

        RecoverInterruptedBackups(Site());
        EXPECT_EQ(Files(RealFolder()), each.swept);
        EXPECT_EQ(FindNewestScheduled(RealFolder()) != 0, each.again == BackupOutcome::FileExists);
        EXPECT_EQ(Backup(Site()), each.again);
    }
    EXPECT_FALSE(fifo.Released());
}

}  // namespace
}  // namespace ledgerhub::backup
