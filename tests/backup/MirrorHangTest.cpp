#include "ledgerhub/backup/BackupService.h"
#include "ledgerhub/backup/BackupState.h"
#include "ledgerhub/backup/Catalogue.h"
#include "ledgerhub/backup/MirrorQueue.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/backup/ScheduleTick.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/HungMount.h"
#include "tests/support/QueuedPost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::Utf8;
using test::WriteText;

constexpr platform::ConnectionSerial kClient = 7;
constexpr int kClientBackups = 20;

// A mirror on a FUSE mount whose server the test can stop, as a network mount stops answering,
// and the console's mirror worker in front of it.
class MirrorHangTest : public test::BackupTest {
protected:
    void SetUp() override {
        MarkDatabase("VRN_Data", "real");
        MarkDatabase("VRN_Demo", "demo");
        MakeFolders();
        ASSERT_TRUE(platform::CreateFolder(m_folder.File("mirror-disk")));
        ASSERT_TRUE(platform::CreateFolder(Mirror()));
        m_mount.emplace(m_folder.File("mirror-disk"), Mirror());
        ASSERT_TRUE(m_mount->Mounted());
        WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" +
                                  Root() + "\nBackUpMirror=" + Mirror() + "\n");
        m_site.mirrorWorker = m_worker;
    }
    void TearDown() override {
        // Whatever still waits on the mirror fails now, so every job can end.
        m_mount.reset();
        EXPECT_TRUE(m_runner.Stop(30s));
    }

    std::string Mirror() const { return m_folder.File("镜像"); }
    std::string MirrorFolder(std::u16string_view store) const {
        return Mirror() + "/" + Utf8(store);
    }

    static bool WaitFor(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return condition();
    }
    // Only the mirror's worker is left running.
    bool OnlyTheMirrorRuns() const {
        return WaitFor([&] { return m_runner.Running() == 1; });
    }
    bool AllDone() const {
        return WaitFor([&] { return m_runner.Running() == 0; });
    }

    // Runs on a job, as the console does, so that a call that hangs fails the test instead.
    bool EndsWhileTheMirrorHangs(std::function<void()> call) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        EXPECT_TRUE(m_runner.Launcher()([call = std::move(call), ended] {
            call();
            *ended = true;
        }));
        return WaitFor([&] { return ended->load(); });
    }

    jobs::CJobRunner m_runner;
    std::shared_ptr<CRootWorker> m_worker =
        std::make_shared<CRootWorker>("mirror", m_runner.Launcher(), 8, 200, m_folder.Path());
    BackupSite m_site = Site();
    test::CQueuedPost m_post;
    std::optional<test::CHungMount> m_mount;
};

TEST_F(MirrorHangTest, AHungMirrorHoldsUpNoBackupAndTheMirrorConvergesOnceItAnswers) {
    WriteText(Root() + "/autobackup.ini", "1\r\n0\r\n0\r\n0\r\n");
    m_mount->Freeze();

    // The tick backs up and drills both stores and hands the copies over.
    const ScheduleTickRequest tick{m_site, std::make_shared<test::CFakeClock>()};
    ASSERT_TRUE(EndsWhileTheMirrorHangs([&] { ScheduledBackupTick(tick); }));
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        SCOPED_TRACE(Utf8(store));
        EXPECT_EQ(platform::ListFolder(StoreFolder(store), "定时备份-*").size(), 2u);
        const auto drill = m_site.health->Snapshot(store).lastDrill;
        ASSERT_TRUE(drill);
        EXPECT_TRUE(drill->sound);
    }

    // Clients' backups each end once answered; their copies merge into the one waiting.
    CBackupService service(m_post, m_runner.Launcher(), m_site);
    for (int i = 0; i < kClientBackups; ++i) {
        const std::u16string name = u"C" + platform::Utf8ToWide(std::to_string(i));
        service.OnBackup(kClient, db::kRealStoreName, name, u"x");
        const auto message = m_post.Next();
        ASSERT_TRUE(message);
        EXPECT_EQ(service.OnBackupDone(message->lParam).status, 1);
        ASSERT_TRUE(OnlyTheMirrorRuns()) << "after backup " << i;
    }

    // A delete answers from the primary root alone.
    ASSERT_TRUE(EndsWhileTheMirrorHangs([&] {
        EXPECT_EQ(CBackupCatalogue(m_site).DeleteBackup(u"C0", db::kRealStoreName), kDeleted);
    }));

    // The status says the mirror does not answer, and reads nothing from it.
    ASSERT_TRUE(WaitFor([&] { return m_worker->NotAnsweringForMs().has_value(); }));
    std::optional<BackupState> state;
    ASSERT_TRUE(EndsWhileTheMirrorHangs(
        [&] { state = ReadBackupState(m_site, ScheduleSettings{}, platform::UnixNow()); }));
    for (const StoreBackupState& store : state->stores)
        EXPECT_GT(store.health.mirror.notAnsweringForMs, 0u) << Utf8(store.store);
    EXPECT_FALSE(state->mirrorFreeBytes);

    m_mount->Thaw();
    ASSERT_TRUE(AllDone());
    for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
        SCOPED_TRACE(Utf8(store));
        EXPECT_EQ(Files(MirrorFolder(store)), Files(StoreFolder(store)));
        EXPECT_FALSE(m_site.health->Snapshot(store).mirror.failing);
    }
    EXPECT_FALSE(platform::PathExists(MirrorFolder(db::kRealStoreName) + "/C0.bak"));
    EXPECT_FALSE(m_worker->NotAnsweringForMs());
    // Measured by the copies, kept for the next status.
    EXPECT_TRUE(m_worker->LastFreeSpace().bytes);
}

}  // namespace
}  // namespace ledgerhub::backup
