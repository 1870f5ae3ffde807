/*
 * Exercises the backup schedule, from its text form and its due rule up to a service that stores
 * it and acts on it. The plain tests call the parsing, due and time functions directly with tables
 * of values. The fixture tests save a schedule through a service, move a fake clock, run a tick on
 * the calling thread and then look at what lies in the two store folders. Service() builds a new
 * object per call, so what links a saved schedule to a later read or tick is the file in the
 * backup root, not state kept in a service.
 */
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/backup/ScheduleService.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::ReadText;
using test::Utf8;
using test::WriteText;

// Puts the four fields in file order, so one comparison covers them and a failure prints them
// together.
std::array<std::uint16_t, 4> Values(const ScheduleSettings& settings) {
    return {settings.enabled, settings.intervalDays, settings.hour, settings.minute};
}

TEST(ScheduleFileTest, FourDecimalLinesWithWindowsLineEnds) {
    EXPECT_EQ(ScheduleFileBytes({1, 1, 2, 30}), "1\r\n1\r\n2\r\n30\r\n");
    EXPECT_EQ(ScheduleFileBytes({0, 0, 0, 0}), "0\r\n0\r\n0\r\n0\r\n");
    // The writer does no range check: hour 24 and minute 99 go out as given, and 65535 is written
    // in full.
    EXPECT_EQ(ScheduleFileBytes({65535, 255, 24, 99}), "65535\r\n255\r\n24\r\n99\r\n");
}

// Numbers are taken in order, split by blanks or line ends of either kind, until the first token
// that is not a number of at most 65535. That field and the ones after it stay at 255, so "1 -2 3
// 4" gives 1, 255, 255, 255 although 3 and 4 could be read. Text after the fourth number is
// ignored.
TEST(ScheduleFileTest, ReadsWhatItCanInOrder) {
    using Four = std::array<std::uint16_t, 4>;
    const struct {
        std::string text;
        Four values;
    } cases[] = {
        {"1\r\n1\r\n2\r\n30\r\n", {1, 1, 2, 30}},
        {"1\n1\n2\n30", {1, 1, 2, 30}},
        {"  2 \t 0\r\n\r\n23 59 and more", {2, 0, 23, 59}},
        {"1 2", {1, 2, 255, 255}},
        {"", {255, 255, 255, 255}},
        {"on 1 2 3", {255, 255, 255, 255}},
        {"1 -2 3 4", {1, 255, 255, 255}},
        {"1 70000 3 4", {1, 255, 255, 255}},
        {"1 65535 3 4", {1, 65535, 3, 4}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        // A fresh object for each case, so a value from an earlier text cannot pass for one this
        // text failed to give.
        ScheduleSettings settings;
        ParseSchedule(each.text, settings);
        EXPECT_EQ(Values(settings), each.values);
    }
}

// A local time in March 2024 as a file time, so the cases below differ only in day and time of
// day.
std::int64_t At(int day, int hour, int minute, int second = 0) {
    return LocalFileTime(
        {.year = 2024, .month = 3, .day = day, .hour = hour, .minute = minute, .second = second});
}

// A newest time of 0 stands for no scheduled backup yet. The current minute must be later than the
// scheduled one, so with 2:30 the first due minute is 2:31, and 23:59 has no later minute in its
// day. The interval counts to the second: after a backup on the 4th at 2:06:02, one day is not
// over on the 5th at 2:06:01 but is at 2:06:03. With 0 days and no backup yet the time of day is
// not looked at; once there is a backup it counts again.
TEST(IsDueTest, TimeOfDayIntervalAndNewestScheduledBackup) {
    struct Case {
        const char* name;
        ScheduleSettings settings;
        std::int64_t newest;
        int day, hour, minute, second;
        bool due;
    } cases[] = {
        {"at the time of day exactly", {1, 1, 2, 30}, 0, 5, 2, 30, 0, false},
        {"the minute after", {1, 1, 2, 30}, 0, 5, 2, 31, 0, true},
        {"an hour after", {1, 1, 2, 30}, 0, 5, 3, 0, 0, true},
        {"until midnight", {1, 1, 2, 30}, 0, 5, 23, 59, 59, true},
        {"before the time of day", {1, 1, 2, 30}, 0, 5, 1, 59, 0, false},
        {"a day has not passed", {1, 1, 2, 5}, At(4, 2, 6, 2), 5, 2, 6, 1, false},
        {"a day and a second", {1, 1, 2, 5}, At(4, 2, 6, 2), 5, 2, 6, 3, true},
        {"two days wanted", {1, 2, 2, 5}, At(4, 2, 6, 2), 5, 12, 0, 0, false},
        {"every tick with 0 days", {1, 0, 2, 30}, At(5, 2, 31), 5, 2, 36, 0, true},
        {"0 days, none yet, any time", {1, 0, 2, 30}, 0, 5, 1, 0, 0, true},
        {"0 days, before the time of day", {1, 0, 2, 30}, At(5, 0, 10), 5, 1, 0, 0, false},
        {"23:59 is never passed", {1, 1, 23, 59}, 0, 5, 23, 59, 59, false},
        {"hour 24 is never reached", {1, 1, 24, 0}, 0, 5, 23, 59, 59, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(IsDue(each.newest, each.settings,
                        At(each.day, each.hour, each.minute, each.second), each.hour, each.minute),
                  each.due);
    }
}

TEST(BackupTimeTest, LocalTimesRoundTrip) {
    const std::int64_t unix2024 = 1709600000;  // 2024-03-05 in every zone
    const auto local = LocalTimeOfFile(platform::UnixToFileTime(unix2024));
    EXPECT_EQ(local.year, 2024);
    EXPECT_EQ(local.month, 3);
    // File times count from the start of 1601, so a local time on that date gives 0 only if no
    // zone offset is applied.
    EXPECT_EQ(LocalFileTime({.year = 1601, .month = 1, .day = 1}), 0);
    // Local midnights one date apart differ by exactly one day's count, which lets intervals be
    // compared by plain subtraction.
    EXPECT_EQ(At(6, 0, 0) - At(5, 0, 0), kFileTimeDay);
    EXPECT_EQ(FormatFields("%d-%02d-%02d %02d:%02d:%02d", 2024, 3, 5, 10, 0, 0),
              u"2024-03-05 10:00:00");
}

// The clock is shared with each service built here, so a test moves time by changing
// m_clock->local between ticks.
class ScheduleTest : public test::BackupTest {
protected:
    // Jobs started through the runner must have ended before the folders and the clock they use
    // are torn down.
    void TearDown() override { EXPECT_TRUE(m_runner.Stop(30s)); }

    // An empty launcher means the runner's own; a test passes its own to run a job in place or to
    // hold it back.
    CScheduleService Service(jobs::JobLauncher launch = {}) {
        if (!launch) launch = m_runner.Launcher();
        return CScheduleService(std::move(launch), Site(), m_clock);
    }
    // One tick, run to its end on this thread.
    void Tick() {
        // This launcher runs the job before it returns, so the whole tick is over when
        // OnAutoBackupTimer comes back and TickRunning is already false.
        CScheduleService service = Service([](jobs::Job job) {
            job();
            return true;
        });
        ASSERT_TRUE(service.OnAutoBackupTimer());
        EXPECT_FALSE(service.TickRunning());
    }
    std::array<std::uint16_t, 4> Get() {
        // Filled with the unset value first, so the result is defined even for a field the call
        // does not write.
        std::array<std::uint16_t, 4> values{255, 255, 255, 255};
        Service().OnGetAutoBackup(values[0], values[1], values[2], values[3]);
        return values;
    }
    // The pattern matches both the .bak and the .desc file, so one scheduled backup counts as two
    // names.
    std::vector<std::string> Scheduled(const std::string& folder) const {
        return platform::ListFolder(folder, "定时备份-*");
    }

    std::shared_ptr<test::CFakeClock> m_clock = std::make_shared<test::CFakeClock>();
    jobs::CJobRunner m_runner;
};

TEST_F(ScheduleTest, TheScheduleIsKeptInTheRootAndReadBack) {
    using Four = std::array<std::uint16_t, 4>;
    EXPECT_EQ(Get(), (Four{255, 255, 255, 255}));
    Service().OnSetAutoBackup(1, 1, 2, 30);
    EXPECT_EQ(ReadText(Root() + "/autobackup.ini"), "1\r\n1\r\n2\r\n30\r\n");
    EXPECT_EQ(Get(), (Four{1, 1, 2, 30}));
    // Turning the schedule off still stores the other three values, and they read back unchanged.
    Service().OnSetAutoBackup(0, 7, 23, 59);
    EXPECT_EQ(ReadText(Root() + "/autobackup.ini"), "0\r\n7\r\n23\r\n59\r\n");
    EXPECT_EQ(Get(), (Four{0, 7, 23, 59}));
}

TEST_F(ScheduleTest, WithoutARecordedRootTheScheduleChoosesOne) {
    WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\n");
    m_drives->drives = {m_folder.File("sys"), m_folder.File("data")};
    m_drives->system = m_folder.File("sys");
    // Both drives have the same free space, so space cannot decide between them; the root is
    // expected on the one that is not the system drive.
    m_drives->free = {{m_folder.File("sys"), test::kGB}, {m_folder.File("data"), test::kGB}};
    ASSERT_TRUE(platform::CreateFolder(m_folder.File("data")));
    Service().OnSetAutoBackup(1, 2, 3, 4);
    EXPECT_EQ(ReadText(m_folder.File("data/店铺备份/autobackup.ini")), "1\r\n2\r\n3\r\n4\r\n");
    // The chosen root is also recorded in the registry text, below the line that was there before.
    EXPECT_EQ(ReadText(Registry()),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" +
                  m_folder.File("data/店铺备份") + "\n");
}

TEST_F(ScheduleTest, ARelativeRootIsNeverUsed) {
    WriteText(Registry(),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=relative-root\n");
    // With a relative root nothing is stored, so the read below gives four unset values, and the
    // tick at noon must not create the folder either.
    Service().OnSetAutoBackup(1, 1, 2, 30);
    EXPECT_FALSE(platform::PathExists("relative-root"));
    EXPECT_EQ(Get(), (std::array<std::uint16_t, 4>{255, 255, 255, 255}));
    m_clock->local = {.year = 2024, .month = 3, .day = 5, .hour = 12};
    Tick();
    EXPECT_FALSE(platform::PathExists("relative-root"));
}

TEST_F(ScheduleTest, ATickAfterTheTimeOfDayBacksUpBothStoresWithOneStamp) {
    MarkDatabase("VRN_Demo", "demo");
    Service().OnSetAutoBackup(1, 1, 2, 30);
    // 2:30:59 is still the scheduled minute, so this tick must leave both folders empty.
    m_clock->local = {.year = 2024, .month = 3, .day = 5, .hour = 2, .minute = 30, .second = 59};
    Tick();
    EXPECT_TRUE(Scheduled(RealFolder()).empty());
    EXPECT_TRUE(Scheduled(DemoFolder()).empty());

    // The stamp in the names is the clock's two-digit year, month, day, hour, minute and second:
    // 2024-03-05 02:31:07 becomes 240305023107.
    m_clock->local.minute = 31;
    m_clock->local.second = 7;
    Tick();
    for (const std::string& folder : {RealFolder(), DemoFolder()}) {
        SCOPED_TRACE(folder);
        auto files = Scheduled(folder);
        // Sorted so that the comparison does not rest on the order in which the folder is listed.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"定时备份-240305023107.bak",
                                                   "定时备份-240305023107.desc"}));
        EXPECT_EQ(ReadStoredDescription(folder + "/定时备份-240305023107.desc").text, u"自动备份");
    }
    // The backup just made is the newest: nothing is due until a day after it.
    m_clock->local.minute = 36;
    Tick();
    EXPECT_EQ(Scheduled(RealFolder()).size(), 2u);
}

TEST_F(ScheduleTest, EachScheduledBackupIsDrilledAtOnce) {
    Service().OnSetAutoBackup(1, 1, 2, 30);
    m_clock->local = {.year = 2024, .month = 3, .day = 5, .hour = 2, .minute = 31, .second = 7};
    Tick();
    const std::vector<std::string> lines = LogLines();
    for (const std::string store : {"我的店铺", "体验店铺"}) {
        const std::string drilled = "[1] 恢复演练：" + store + "的备份定时备份-240305023107完好";
        // Looks for the whole line anywhere in the log, so other entries and their order do not
        // matter.
        EXPECT_NE(std::find(lines.begin(), lines.end(), drilled), lines.end())
            << drilled << " in " << ::testing::PrintToString(lines);
    }
    // No database with drill in its name may be left on the server once the tick has ended.
    EXPECT_EQ(Query("master", "select count(*) from sysdatabases where name like '%drill%'"),
              "0\n");
}

TEST_F(ScheduleTest, WithZeroDaysEveryTickAfterTheTimeOfDayBacksUp) {
    Service().OnSetAutoBackup(1, 0, 2, 30);
    // Later than the files' own creation, whenever the test runs.
    m_clock->local = {.year = 2099, .month = 1, .day = 1, .hour = 2, .minute = 31};
    Tick();
    m_clock->local.minute = 36;
    Tick();
    auto files = Scheduled(DemoFolder());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{
                         "定时备份-990101023100.bak", "定时备份-990101023100.desc",
                         "定时备份-990101023600.bak", "定时备份-990101023600.desc"}));
}

TEST_F(ScheduleTest, TicksDoNothingWhenTheScheduleIsOffOrMissing) {
    m_clock->local = {.year = 2024, .month = 3, .day = 5, .hour = 12};
    Tick();  // no schedule file
    // Only 1 turns the schedule on; 2 counts as off. With 0 days, 00:00 and a clock at noon,
    // nothing but this flag holds the tick back.
    for (const std::uint16_t enabled : {0, 2}) {
        Service().OnSetAutoBackup(enabled, 0, 0, 0);
        Tick();
    }
    EXPECT_TRUE(Scheduled(RealFolder()).empty());
    EXPECT_TRUE(Scheduled(DemoFolder()).empty());
}

TEST_F(ScheduleTest, ATickThatFindsThePreviousOneRunningStartsNothing) {
    // Declared before the service because the launcher refers to it and must not outlive it.
    std::vector<jobs::Job> held;
    CScheduleService service = Service([&](jobs::Job job) {
        held.push_back(std::move(job));
        return true;
    });
    EXPECT_TRUE(service.OnAutoBackupTimer());
    EXPECT_TRUE(service.TickRunning());
    // The first job has been accepted but not run, and that alone counts as running, so no second
    // job reaches the launcher.
    EXPECT_FALSE(service.OnAutoBackupTimer());
    ASSERT_EQ(held.size(), 1u);
    // Running the held job clears the running state, and the next timer call can launch again.
    held[0]();
    EXPECT_FALSE(service.TickRunning());
    EXPECT_TRUE(service.OnAutoBackupTimer());
    EXPECT_EQ(held.size(), 2u);
}

}  // namespace
}  // namespace ledgerhub::backup
