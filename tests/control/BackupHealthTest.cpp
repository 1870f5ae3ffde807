// The backups' health through a real control server over the real folders and provider: status
// records, the monitoring check and the metrics as ledgerhubctl prints them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "ledgerhub/backup/BackupJob.h"
#include "ledgerhub/backup/BackupState.h"
#include "ledgerhub/backup/BackupTime.h"
#include "ledgerhub/backup/Schedule.h"
#include "ledgerhub/backup/ScheduleTick.h"
#include "ledgerhub/control/ControlServer.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/Process.h"
#include "ledgerhubctl/HealthCheck.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/ledgerhubctl/ScriptedServer.h"
#include "tests/support/OnlineConsole.h"
#include "tests/support/QueuedPost.h"

namespace ledgerhub::test {
namespace {

constexpr const char* kPromtool = "/usr/bin/promtool";

// Answers 0 at once, so no test waits for somebody to press a button.
class CRefusingBox final : public net::IMessageBox {
public:
    int ShowMessageBox(std::u16string_view, std::u16string_view, unsigned, unsigned) override {
        return 0;
    }
};

// Whole seconds since the Unix epoch from the real clock, not from the fixture's fake one.
std::int64_t UnixNow() {
    return std::chrono::floor<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The console's side of status and health, as CConsoleDlg gives it: the folders read now, and
// the test's site as it stands.
class CSiteConsole final : public control::IControlConsole {
public:
    // Keeps a reference to the site, which must outlive this object. That is how a provider
    // library or mirror worker set on m_site in the middle of a test shows in the next answer.
    CSiteConsole(const backup::BackupSite& site, std::string registry)
        : m_site(site), m_registry(std::move(registry)) {}
    // Reads the folders again for each request, with the schedule as it is then. It runs on the
    // fixture's polling thread, so tests change the schedule and the site between Ctl calls and
    // not during one.
    control::ConsoleStatus ControlStatus() override {
        control::ConsoleStatus status;
        status.enabled = schedule.enabled;
        status.intervalDays = schedule.intervalDays;
        status.hour = schedule.hour;
        status.minute = schedule.minute;
        status.backups = backup::ReadBackupState(m_site, schedule, UnixNow());
        return status;
    }
    // Off by default, which is why the first checks use the ages for no schedule and status prints
    // off, 1, 2, 30.
    backup::ScheduleSettings schedule{0, 1, 2, 30};

private:
    const backup::BackupSite& m_site;
    std::string m_registry;
};

// A background thread polls the control server while the test thread runs ledgerhubctl commands
// against its socket. Backups, drills and mirror results are put in place directly on the test
// thread, and the next command then shows what the server makes of them.
class BackupHealthTest : public BackupTest {
protected:
    void SetUp() override {
        MakeFolders();
        // The socket is opened before the thread starts, so a command can connect as soon as SetUp
        // has returned.
        ASSERT_TRUE(m_control.Open(m_path));
        m_thread = std::thread([this] {
            // The flag is atomic because the test thread sets it while this loop reads it.
            while (!m_stop) {
                m_control.Poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override {
        // Set before the join, which would otherwise wait forever. The thread has to end while the
        // server and console it uses still exist.
        m_stop = true;
        m_thread.join();
    }

    CtlRun Ctl(std::vector<std::string> arguments) {
        // Puts the socket path in front, so each command reaches this test's server and not a
        // default one.
        arguments.insert(arguments.begin(), {"--control", m_path});
        return RunCtl(arguments);
    }

    // A client's backup through the job, as the console runs it; the reply code.
    std::intptr_t ClientBackup(std::u16string_view store, std::u16string_view name) {
        // The job reports its outcome as a message posted to m_post, and the reply code travels in
        // its lParam.
        backup::RunClientBackupJob(
            std::make_unique<backup::BackupJobRequest>(backup::BackupJobRequest{
                &m_post, 1, std::u16string(store), std::u16string(name), u"手动", m_site}));
        const auto message = m_post.Next();
        // With no message the result is -1, so a missing reply shows up as a failed comparison and
        // not as a crash.
        return message ? message->lParam : -1;
    }

    // The store database's data file as the catalogue names it.
    std::uint64_t DataFileBytes(const std::string& database) const {
        const std::string file =
            Query("master", "select filename from sysdatabases where name = '" + database + "'");
        // The query output ends with a line break, so only the part before the first one is the
        // path.
        return std::filesystem::file_size(file.substr(0, file.find('\n')));
    }

    // promtool's verdict on the exposition: its exit code and what it said.
    platform::ProgramRun Promtool(const std::string& exposition) {
        const std::string file = m_folder.File("metrics.prom");
        WriteText(file, exposition);
        // Run through a shell because promtool reads the metrics from standard input here, and
        // 2>&1 puts its complaints into the captured output. If the program cannot be run, the
        // result is exit code -1, which fails the checks for 0.
        return platform::RunProgram(
                   {"sh", "-c", std::string(kPromtool) + " check metrics < " + file + " 2>&1"},
                   std::chrono::seconds(60))
            .value_or(platform::ProgramRun{-1, "", "promtool did not run"});
    }

    // Members are built from top to bottom, and the order matters: m_console refers to m_site, and
    // m_control refers to m_console, m_online and m_clock, so each has to come after what it uses.
    backup::BackupSite m_site = Site();
    CQueuedPost m_post;
    CSiteConsole m_console{m_site, Registry()};
    CFakeClock m_clock;
    CQuietPanel m_panel;
    CRefusingBox m_box;
    COnlineConsole m_online{m_clock, m_panel, m_box};
    std::string m_path = m_folder.File("control.sock");
    control::CControlServer m_control{m_console, m_online.clients, m_clock};
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
};

TEST_F(BackupHealthTest, CheckGoesFromCriticalToOkAsBackupsAppear) {
    // Exit codes follow the monitoring plugin convention: 0 OK, 1 warning, 2 critical, 3 unknown.
    // After the bar come value;warning;critical;minimum for each series, with U for an age that is
    // not known. The schedule is off, so the limits are 7 days (604800 s) and 14 days (1209600 s).
    CtlRun run = Ctl({"check"});
    EXPECT_EQ(run.code, 2) << run.errors;
    EXPECT_EQ(run.out,
              "LEDGERHUB CRITICAL - real: no backup, demo: no backup | "
              "age_real=U;604800;1209600;0 kept_real=0;;;0 age_demo=U;604800;1209600;0 "
              "kept_demo=0;;;0\n");

    ASSERT_EQ(ClientBackup(db::kRealStoreName, u"一号"), backup::kBackupReplyDone);
    run = Ctl({"check"});
    EXPECT_EQ(run.code, 2);
    // The real store drops out of the message once it has a backup but stays in the figures after
    // the bar.
    EXPECT_TRUE(run.out.starts_with("LEDGERHUB CRITICAL - demo: no backup | age_real=")) << run.out;

    ASSERT_EQ(ClientBackup(db::kDemoStoreName, u"二号"), backup::kBackupReplyDone);
    run = Ctl({"check"});
    EXPECT_EQ(run.code, 0) << run.out;
    // Only the ages vary from run to run, so they are matched as digits while limits and counts
    // are fixed.
    EXPECT_THAT(run.out, testing::MatchesRegex(
                             "LEDGERHUB OK - real: newest backup [0-9]+s old, demo: newest backup "
                             "[0-9]+s old \\| age_real=[0-9]+s;604800;1209600;0 kept_real=1;;;0 "
                             "age_demo=[0-9]+s;604800;1209600;0 kept_demo=1;;;0\n"))
        << run.out;

    // The schedule sets the default ages; the options override them.
    m_console.schedule = {1, 2, 2, 30};
    run = Ctl({"check"});
    // For an interval of n days the warning age is n days and 12 hours, and the critical age 2n
    // days and 12 hours. Here n is 2: 60 hours is 216000 s and 108 hours is 388800 s.
    EXPECT_NE(run.out.find(";216000;388800;0"), std::string::npos) << run.out;
    run = Ctl({"check", "--warn", "1", "--crit", "3"});
    // The options are given in hours: 1 becomes 3600 s and 3 becomes 10800 s.
    EXPECT_NE(run.out.find(";3600;10800;0"), std::string::npos) << run.out;

    // A failed drill and a failing mirror warn, whatever the ages.
    m_site.health->RecordDrill(db::kDemoStoreName, {UnixNow(), false, u"二号", u"index broken"});
    m_site.health->RecordMirrorFailure(db::kRealStoreName, UnixNow(), u"read-only");
    run = Ctl({"check"});
    // Both backups are fresh, so the warning comes from the drill and the mirror alone, one for
    // each store.
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(
        run.out.starts_with("LEDGERHUB WARNING - real: mirror copy failing, demo: last "
                            "restore drill failed | "))
        << run.out;
    // A later success takes the place of the failure recorded before it, and the check returns to
    // OK.
    m_site.health->RecordMirrorCopy(db::kRealStoreName, UnixNow());
    m_site.health->RecordDrill(db::kDemoStoreName, {UnixNow(), true, u"二号", u"ok"});
    EXPECT_EQ(Ctl({"check"}).code, 0);
}

TEST_F(BackupHealthTest, ACheckWithoutAConsoleOrWithABadLineAnswersAsAPlugin) {
    // Nothing listens at this path. A silent console is critical (2), while a bad command line
    // below is unknown (3).
    CtlRun run = RunCtl({"--control", m_folder.File("nobody.sock"), "check"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "LEDGERHUB CRITICAL - the console does not answer\n");

    // The accepted range is 1 to 8784 hours, that is 366 days, and 0 and 8785 lie just outside it.
    // The text a|b is not repeated in the answer, where a bar would start the performance data.
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {{"check", "--warn"}, "--warn needs a value"},
        {{"check", "--warn", "x"}, "--warn takes a number of hours (1-8784)"},
        {{"check", "--crit", "0"}, "--crit takes a number of hours (1-8784)"},
        {{"check", "--crit", "8785"}, "--crit takes a number of hours (1-8784)"},
        {{"check", "--verbose"}, "unknown option --verbose"},
        {{"check", "real"}, "check takes no arguments"},
        {{"check", "--warn", "a|b"}, "--warn takes a number of hours (1-8784)"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.arguments.back());
        run = Ctl(each.arguments);
        EXPECT_EQ(run.code, 3);
        EXPECT_EQ(run.out, "LEDGERHUB UNKNOWN - " + each.reason +
                               " (usage: check [--warn HOURS] [--crit HOURS])\n");
    }
    ASSERT_EQ(ClientBackup(db::kRealStoreName, u"一号"), backup::kBackupReplyDone);
    // The demo store has no backup, which alone would be critical, yet contradictory limits are
    // reported first, with code 3.
    run = Ctl({"check", "--warn", "48", "--crit", "24"});
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.out, "LEDGERHUB UNKNOWN - --warn exceeds --crit\n");
}

TEST_F(BackupHealthTest, StatusShowsEachStoresBackupsFailuresAndRoots) {
    const std::string mirror = m_folder.File("mirror");
    ASSERT_TRUE(platform::CreateFolder(mirror));
    // Records a mirror beside the backup root, so the backup below is also copied and status has a
    // mirror state to show.
    WriteText(Registry(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" +
                              Root() + "\nBackUpMirror=" + mirror + "\n");
    ASSERT_EQ(ClientBackup(db::kRealStoreName, u"一号"), backup::kBackupReplyDone);
    // The same name again fails as "exists"; a store that is not one fails in the database.
    ASSERT_EQ(ClientBackup(db::kRealStoreName, u"一号"), backup::kBackupReplyFileExists);
    // A .bak without its description is no listed backup.
    WriteText(RealFolder() + "/stray.bak", "x");

    // In this form each record is one line of tab-separated fields, and an empty field keeps its
    // tab so that positions do not shift.
    const CtlRun run = Ctl({"--tsv", "status"});
    ASSERT_EQ(run.code, 0) << run.errors;
    // The records scripts read stay first and as they were.
    EXPECT_TRUE(
        run.out.starts_with("address\t\nport\t15879\nlistening\tno\nclients\t0\njobs\t0\n"
                            "backup_root\t\nschedule\toff\t1\t2\t30\nmirror_root\t" +
                            mirror + "\nfree\troot\t"))
        << run.out;
    // The newest record ends with the size of the .bak file and the number kept, which is 1 even
    // though stray.bak lies in the same folder. next_backup is empty because the schedule is off,
    // and the drill fields are empty because none has run. The second attempt appears both as the
    // last failure and in the count for its kind.
    const std::uint64_t bytes = std::filesystem::file_size(RealFolder() + "/一号.bak");
    EXPECT_THAT(run.out, testing::ContainsRegex(
                             "\nnewest\treal\t一号\t[0-9]+\t[0-9]+\t" + std::to_string(bytes) +
                             "\t1\nnext_backup\treal\t\nfailure\treal\t[0-9]+\texists\t备份失败，"
                             "同名的备份文件\\[一号\\]已经存在！\nfailures\treal\texists\t1\n"
                             "drill\treal\t\t\t\t\nmirror\treal\t[0-9]+\tok\t\t\t\n"))
        << run.out;
    // A store without a backup keeps its record with the same fields, empty except for the count
    // 0.
    EXPECT_NE(run.out.find("\nnewest\tdemo\t\t\t\t\t0\n"), std::string::npos) << run.out;
    EXPECT_THAT(run.out, testing::ContainsRegex("\nfree\tmirror\t[0-9]+\n")) << run.out;
    // Last, after the records scripts read by position: whether backups are compressed (the
    // setting is absent) and each store database's size beside its newest backup's.
    EXPECT_TRUE(run.out.ends_with(
        "\ncompression\ton\ndatabase_size\treal\t" + std::to_string(DataFileBytes("VRN_Data")) +
        "\ndatabase_size\tdemo\t" + std::to_string(DataFileBytes("VRN_Demo")) + "\n"))
        << run.out;

    // The same state in the form meant for people, where missing values become words such as "no
    // backup" or "none".
    const CtlRun shown = Ctl({"status"});
    EXPECT_THAT(shown.out,
                testing::ContainsRegex("real newest +一号, [0-9]{4}-[0-9][0-9]-[0-9][0-9] "
                                       "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] \\([0-9]+s ago\\), 1 "
                                       "kept\n"))
        << shown.out;
    EXPECT_NE(shown.out.find("exists: 备份失败，同名的备份文件[一号]已经存在！\n"),
              std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("demo newest        no backup\n"), std::string::npos) << shown.out;
    EXPECT_THAT(shown.out, testing::ContainsRegex("\ncompression +on \\(zstd\\)\n")) << shown.out;
    EXPECT_THAT(shown.out, testing::ContainsRegex("\nreal size +newest backup [0-9]+\\.[0-9] MiB, "
                                                  "database [0-9]+\\.[0-9] MiB\n"))
        << shown.out;
    EXPECT_THAT(shown.out,
                testing::ContainsRegex("\ndemo size +newest backup none, database [0-9]+\\.[0-9] "
                                       "MiB\n"))
        << shown.out;

    // Turned off, and a provider that cannot be had: no size is made up.
    WriteText(Registry(), ReadText(Registry()) + "BackUpCompression=0\n");
    // The console refers to m_site, so the running server uses this name from the next request on.
    m_site.providerLibrary = u"NoSuchProvider.dll";
    EXPECT_TRUE(Ctl({"--tsv", "status"})
                    .out.ends_with("\ncompression\toff\ndatabase_size\treal\t\n"
                                   "database_size\tdemo\t\n"));
    // The backup's size is still shown because it comes from the file; only the database's size
    // needs the provider.
    EXPECT_THAT(Ctl({"status"}).out,
                testing::ContainsRegex("\ncompression +off\n(.|\n)*\nreal size +newest backup "
                                       "[0-9]+\\.[0-9] MiB, database unknown\n"));
}

TEST_F(BackupHealthTest, AMirrorThatDoesNotAnswerShowsInStatusCheckAndMetrics) {
    // Declared before the worker that launches through it, and stopped explicitly below once the
    // blocked job can end.
    jobs::CJobRunner runner;
    auto worker =
        std::make_shared<backup::CRootWorker>("mirror", runner.Launcher(), 8, 100, m_folder.Path());
    // A copy that hears nothing from the mirror.
    std::promise<void> gate;
    // The job waits on the gate and so occupies the worker until the test opens it. A shared
    // future is used because the lambda can then be copied.
    ASSERT_EQ(worker->Post(0, [opened = gate.get_future().share()] { opened.wait(); }),
              jobs::CSerialWorker::Posted::Queued);
    // Polls with a limit of 60 seconds: the worker counts as silent only after some time, and a
    // fixed sleep would be either too short or wasteful.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!worker->NotAnsweringForMs() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(worker->NotAnsweringForMs());
    // Attached only now, when it is known to be silent, so the first status request already sees
    // that state.
    m_site.mirrorWorker = worker;

    const CtlRun records = Ctl({"--tsv", "status"});
    // No copy recorded yet: whether the mirror fails is not known, how long it is silent is.
    EXPECT_THAT(records.out, testing::ContainsRegex("\nmirror\treal\t\t\t\t\t[0-9]+\n"))
        << records.out;
    // Only the start of the phrase is compared, since the length of the silence changes from run
    // to run.
    EXPECT_THAT(Ctl({"status"}).out, testing::HasSubstr(", NOT ANSWERING for "));
    const CtlRun check = Ctl({"check"});
    EXPECT_EQ(check.code, 2);  // no backups: critical outranks the warning
    EXPECT_THAT(check.out, testing::HasSubstr("real: mirror not answering for "));
    const CtlRun metrics = Ctl({"metrics"});
    // Both stores share the one mirror root, so its silence shows for the demo store here just as
    // it did for the real store in status.
    EXPECT_THAT(metrics.out,
                testing::HasSubstr("ledgerhub_mirror_not_answering{store=\"demo\"} 1\n"));
    EXPECT_EQ(Promtool(metrics.out).exitCode, 0);

    // The gate has to open first; otherwise the blocked job could not end and Stop would run out
    // its 30 seconds.
    gate.set_value();
    EXPECT_TRUE(runner.Stop(std::chrono::seconds(30)));
    // With no worker attached the series stays in the output and goes back to 0.
    m_site.mirrorWorker.reset();
    EXPECT_THAT(Ctl({"metrics"}).out,
                testing::HasSubstr("ledgerhub_mirror_not_answering{store=\"demo\"} 0\n"));
}

TEST_F(BackupHealthTest, FailedClientAndScheduledBackupsAreRecordedByKind) {
    // The library cannot be loaded, so a backup fails at the database step, which is recorded as
    // kind "database".
    m_site.providerLibrary = u"NoSuchProvider.dll";
    EXPECT_EQ(ClientBackup(db::kRealStoreName, u"一号"), backup::kBackupReplyFailed);
    // A recorded root that cannot be made.
    backup::BackupSite noFolder = m_site;
    const std::string blocked = m_folder.File("file-root");
    // An ordinary file sits where the root folder should be, so the folder cannot be created.
    WriteText(blocked, "");
    WriteText(m_folder.File("blocked.ini"),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" + blocked + "\n");
    // Only the root differs in this copy. Its health pointer still leads to the same record, so
    // the failure shows in the snapshot taken through m_site below.
    noFolder.root = backup::CBackupRoot(platform::CSettingsStore(m_folder.File("blocked.ini")));
    backup::RunClientBackupJob(std::make_unique<backup::BackupJobRequest>(backup::BackupJobRequest{
        &m_post, 1, std::u16string(db::kDemoStoreName), u"二号", u"", noFolder}));
    ASSERT_EQ(m_post.Next()->lParam, backup::kBackupReplyNoFolder);

    // This goes to the usable root. Daily at 00:00 with the clock at noon and no scheduled backup
    // yet makes the tick due.
    ASSERT_TRUE(backup::WriteSchedule(m_site.root, {1, 1, 0, 0}));
    auto clock = std::make_shared<CFakeClock>();
    clock->local = {.year = 2024, .month = 3, .day = 5, .hour = 12};
    backup::ScheduledBackupTick({m_site, clock});

    const backup::StoreHealth real = m_site.health->Snapshot(db::kRealStoreName);
    // One failure from the client's backup and one from the tick. The demo store has one "folder"
    // failure from the client and one "database" failure from the same tick, so a failure in one
    // store does not keep the tick from trying the other.
    EXPECT_EQ(real.failuresByKind, (std::map<std::string, std::uint64_t>{{"database", 2}}));
    ASSERT_TRUE(real.lastFailure.has_value());
    EXPECT_EQ(real.lastFailure->message, u"备份失败，服务器连接数据库出现错误！");
    // Failures carry the real time: a value from the fake clock, set to 2024, would lie far below
    // this bound.
    EXPECT_GE(real.lastFailure->time, UnixNow() - 3600);
    const backup::StoreHealth demo = m_site.health->Snapshot(db::kDemoStoreName);
    EXPECT_EQ(demo.failuresByKind,
              (std::map<std::string, std::uint64_t>{{"database", 1}, {"folder", 1}}));
}

TEST_F(BackupHealthTest, MetricsPassPromtoolAndCarryEachStoresSeries) {
    // A missing promtool fails the test instead of skipping it, so the format check cannot drop
    // out unnoticed.
    ASSERT_TRUE(platform::IsRegularFile(kPromtool))
        << kPromtool << " is missing: scripts/test installs the prometheus package";
    ASSERT_EQ(ClientBackup(db::kRealStoreName, u"一号"), backup::kBackupReplyDone);
    ASSERT_EQ(ClientBackup(db::kRealStoreName, u"一号"), backup::kBackupReplyFileExists);
    // A fixed time, so that the exact value can be looked for in the drill series below.
    m_site.health->RecordDrill(db::kRealStoreName, {1700000000, false, u"一号", u"bad"});
    m_site.health->RecordMirrorFailure(db::kDemoStoreName, 1700000000, u"full");
    // A kind no release knows yet, with what a label value must escape.
    m_site.health->RecordFailure(db::kDemoStoreName, {1700000000, "odd\"kind\\\n", u"?"});

    const CtlRun run = Ctl({"metrics"});
    ASSERT_EQ(run.code, 0) << run.errors;
    const platform::ProgramRun verdict = Promtool(run.out);
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output << run.out;
    const std::uint64_t bytes = std::filesystem::file_size(RealFolder() + "/一号.bak");
    // Each entry ends with a line break, so a value of 1 cannot be matched by 10. The kind "space"
    // is listed with 0 although no such failure happened, while the odd kind appears with its
    // quote, backslash and line break escaped.
    for (const std::string& line : {
             std::string("ledgerhub_up 1\n"),
             std::string("ledgerhub_clients_online 0\n"),
             std::string("ledgerhub_connections 0\n"),
             std::string("ledgerhub_bans 0\n"),
             std::string("ledgerhub_jobs_running 0\n"),
             "ledgerhub_last_backup_size_bytes{store=\"real\"} " + std::to_string(bytes) + "\n",
             std::string("ledgerhub_backups_kept{store=\"real\"} 1\n"),
             "ledgerhub_database_size_bytes{store=\"real\"} " +
                 std::to_string(DataFileBytes("VRN_Data")) + "\n",
             "ledgerhub_database_size_bytes{store=\"demo\"} " +
                 std::to_string(DataFileBytes("VRN_Demo")) + "\n",
             std::string("ledgerhub_backups_kept{store=\"demo\"} 0\n"),
             // What the alert rules compare with: the check's ages for a schedule that is off,
             // and the store without a backup flagged, since it has no time to grow old.
             std::string("ledgerhub_backup_missing{store=\"real\"} 0\n"),
             std::string("ledgerhub_backup_missing{store=\"demo\"} 1\n"),
             std::string("ledgerhub_backup_age_warning_seconds{store=\"demo\"} 604800\n"),
             std::string("ledgerhub_backup_age_critical_seconds{store=\"demo\"} 1209600\n"),
             std::string("ledgerhub_backup_failures_total{store=\"real\",kind=\"exists\"} 1\n"),
             std::string("ledgerhub_backup_failures_total{store=\"real\",kind=\"space\"} 0\n"),
             std::string("ledgerhub_backup_failures_total{store=\"demo\",kind=\"odd\\\"kind\\\\"
                         "\\n\"} 1\n"),
             std::string("ledgerhub_drill_sound{store=\"real\"} 0\n"),
             std::string("ledgerhub_drill_timestamp_seconds{store=\"real\"} 1700000000\n"),
             std::string("ledgerhub_mirror_failing{store=\"demo\"} 1\n"),
             std::string("# TYPE ledgerhub_backup_failures_total counter\n"),
         }) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    // The time differs with each run, so only its form is checked: whole digits for the store that
    // has a backup.
    EXPECT_THAT(run.out,
                testing::ContainsRegex(
                    "\nledgerhub_last_backup_timestamp_seconds\\{store=\"real\"\\} [0-9]+\n"));
    EXPECT_THAT(run.out,
                testing::ContainsRegex("\nledgerhub_free_bytes\\{root=\"backup\"\\} [0-9]+\n"));
    // The demo store has no backup: no time is made up for it; nor a mirror state for the real
    // store, whose backup no mirror copy followed.
    EXPECT_EQ(run.out.find("ledgerhub_last_backup_timestamp_seconds{store=\"demo\"}"),
              std::string::npos);
    EXPECT_EQ(run.out.find("ledgerhub_mirror_failing{store=\"real\"}"), std::string::npos);

    // A size the console cannot learn is left out, not reported as 0.
    m_site.providerLibrary = u"NoSuchProvider.dll";
    // With the provider gone the database size series is missing altogether, its HELP and TYPE
    // lines included, and promtool must still accept the rest.
    const CtlRun unknown = Ctl({"metrics"});
    EXPECT_EQ(unknown.out.find("ledgerhub_database_size_bytes"), std::string::npos) << unknown.out;
    EXPECT_EQ(Promtool(unknown.out).exitCode, 0);

    // With no console the command fails with 3 but still prints a valid metric, so whoever
    // collects the output gets ledgerhub_up 0 and not an empty file.
    const CtlRun down = RunCtl({"--control", m_folder.File("nobody.sock"), "metrics"});
    EXPECT_EQ(down.code, 3);
    EXPECT_EQ(down.out,
              "# HELP ledgerhub_up Whether the console answered on its control socket.\n"
              "# TYPE ledgerhub_up gauge\nledgerhub_up 0\n");
    EXPECT_EQ(Promtool(down.out).exitCode, 0);
}

// The age thresholds: from the schedule, from the options, and at their edges.
TEST(CheckThresholdTest, AgesWarnAndGoCriticalAtTheirThresholds) {
    constexpr std::int64_t kHour = 3600;
    // A limit is reached at its exact age: one second under 7 days is OK, 7 days warns. A daily
    // schedule gives 36 and 60 hours, and an interval of 0 days is treated as daily. A schedule
    // with enabled 0 gives the limits for no schedule, so 36 hours is still OK there. An option
    // replaces just its own limit: --crit 200 leaves the warning at 168 hours. Equal limits are
    // allowed, and critical wins.
    struct Case {
        const char* name;
        ctl::ScheduleValues schedule;
        std::optional<unsigned> warn, crit;
        std::int64_t age;
        int code;
    } cases[] = {
        {"NoScheduleJustUnderSevenDays", {}, {}, {}, 7 * 24 * kHour - 1, ctl::kCheckOk},
        {"NoScheduleSevenDaysWarns", {}, {}, {}, 7 * 24 * kHour, ctl::kCheckWarning},
        {"NoScheduleFourteenDaysIsCritical", {}, {}, {}, 14 * 24 * kHour, ctl::kCheckCritical},
        {"ScheduleOffCountsAsNone", {0, 1, 2, 30}, {}, {}, 36 * kHour, ctl::kCheckOk},
        {"DailyJustUnder36Hours", {1, 1, 2, 30}, {}, {}, 36 * kHour - 1, ctl::kCheckOk},
        {"Daily36HoursWarns", {1, 1, 2, 30}, {}, {}, 36 * kHour, ctl::kCheckWarning},
        {"Daily60HoursIsCritical", {1, 1, 2, 30}, {}, {}, 60 * kHour, ctl::kCheckCritical},
        {"EveryCheckCountsAsDaily", {1, 0, 2, 30}, {}, {}, 36 * kHour, ctl::kCheckWarning},
        {"WarnOptionAlone", {1, 1, 2, 30}, 2, {}, 2 * kHour, ctl::kCheckWarning},
        {"CritOptionAlone", {}, {}, 200, 200 * kHour, ctl::kCheckCritical},
        {"BothOptionsEqual", {}, 5, 5, 5 * kHour, ctl::kCheckCritical},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const auto thresholds = ctl::ThresholdsFor(each.schedule, each.warn, each.crit);
        ASSERT_TRUE(thresholds.has_value());
        // One store with nothing but a name and an age filled in, so the age alone decides the
        // code.
        ctl::ConsoleHealthFields health;
        ctl::StoreHealthFields store;
        store.store = "real";
        store.newestAge = each.age;
        health.stores.push_back(store);
        EXPECT_EQ(ctl::CheckHealth(health, *thresholds).code, each.code);
    }
    // A warning age past the default critical one is a bad command line, not a silent swap.
    EXPECT_FALSE(ctl::ThresholdsFor({}, 14 * 24 + 1, {}).has_value());
}

// The next scheduled backup as IsDue will start it: after the time of day, one interval after
// the newest scheduled backup, never before now.
TEST(NextScheduledBackupTest, FollowsTheScheduleRule) {
    const auto at = [](int day, int hour, int minute) {
        return backup::LocalFileTime(
            {.year = 2024, .month = 3, .day = day, .hour = hour, .minute = minute});
    };
    // The candidate is the newest backup plus the interval, moved on to the time of day if it
    // falls before it. From the 5th at 2:35 one day leads to the 6th at 2:35, while from the 4th
    // at 1:00 it leads to the 5th at 1:00 and so to 2:30. An overdue backup is due now if today's
    // time has passed (9:41 against 2:30), else at that time today (23:00). With 0 days and no
    // backup yet the answer is now, even at 1:07.
    struct Case {
        const char* name;
        backup::ScheduleSettings settings;
        std::int64_t newest;
        std::int64_t now;
        std::optional<std::int64_t> next;
    } cases[] = {
        {"Off", {0, 1, 2, 30}, at(4, 3, 0), at(5, 1, 0), std::nullopt},
        {"Unset", {}, 0, at(5, 1, 0), std::nullopt},
        {"NoneYetAndEveryCheckIsNow", {1, 0, 2, 30}, 0, at(5, 1, 7), at(5, 1, 7)},
        {"DueTomorrowAfterTheTimeOfDay", {1, 1, 2, 30}, at(5, 2, 35), at(5, 9, 0), at(6, 2, 35)},
        {"IntervalEndsBeforeTheTimeOfDay", {1, 1, 2, 30}, at(4, 1, 0), at(5, 0, 10), at(5, 2, 30)},
        {"OverdueIsNow", {1, 1, 2, 30}, at(1, 3, 0), at(5, 9, 41), at(5, 9, 41)},
        {"OverdueBeforeTheTimeOfDay", {1, 2, 23, 0}, at(1, 3, 0), at(5, 9, 41), at(5, 23, 0)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The current time is passed in, so no clock is involved and the results can be compared
        // exactly.
        EXPECT_EQ(backup::NextScheduledBackup(each.newest, each.settings, each.now), each.next);
    }
}

}  // namespace
}  // namespace ledgerhub::test
