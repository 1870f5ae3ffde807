#include "ledgerhub/backup/Catalogue.h"
#include "ledgerhub/backup/Description.h"
#include "ledgerhub/backup/RestoreRecovery.h"
#include "ledgerhub/backup/RestoreService.h"
#include "ledgerhub/backup/RestoreSteps.h"
#include "ledgerhub/backup/RunBackup.h"
#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/jobs/JobRunner.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/ProcessList.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/support/Fifo.h"
#include "tests/support/QueuedPost.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace ledgerhub::backup {
namespace {

using namespace std::chrono_literals;
using test::ReadText;
using test::Utf8;
using test::WriteText;

constexpr platform::ConnectionSerial kClient = 9;

// The local time that names the pre-restore backups, as the test sets it.
class CFixedClock final : public platform::IClock {
public:
    std::uint64_t MonotonicMs() const override { return 0; }
    platform::LocalDateTime LocalNow() const override { return local; }

    platform::LocalDateTime local{
        .year = 2026, .month = 12, .day = 17, .hour = 9, .minute = 30, .second = 5};
};

// Another program writing to a store database (any SQLite tool, a long providerctl write): its
// own connection on the data file, on its own thread, in a write transaction that holds the
// file's exclusive lock until Commit. Nobody else reads or writes the file meanwhile.
class CHeldWrite {
public:
    CHeldWrite(const std::string& file, const std::string& product)
        : m_thread(&CHeldWrite::Hold, this, file, product) {
        m_holding = m_held.get_future().get();
    }
    ~CHeldWrite() { Commit(); }
    CHeldWrite(const CHeldWrite&) = delete;
    CHeldWrite& operator=(const CHeldWrite&) = delete;

    bool Holding() const { return m_holding; }
    // Ends the transaction; true when it was committed.
    bool Commit() {
        if (m_thread.joinable()) {
            m_release.set_value();
            m_thread.join();
        }
        return m_committed;
    }

private:
    void Hold(const std::string& file, const std::string& product) {
        sqlite3* db = nullptr;
        const auto run = [&](const std::string& sql) {
            return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        const bool holding =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            run("BEGIN EXCLUSIVE") &&
            run("insert into tblProduct(Code, Name) values ('" + product + "', '" + product + "')");
        m_held.set_value(holding);
        m_release.get_future().wait();
        m_committed = holding && run("COMMIT");
        sqlite3_close(db);
    }

    std::promise<bool> m_held;
    std::promise<void> m_release;
    bool m_holding = false;
    bool m_committed = false;
    std::thread m_thread;
};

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
                            u"x", Site()),
                  BackupOutcome::Done);
    }

    // Runs one restore through the service and handles its WM_RESTORE_DONE as the console does;
    // meanwhile runs while the job does.
    int Restore(std::u16string_view store, std::u16string_view name,
                std::u16string_view provider = db::kProviderLibrary,
                const std::function<void()>& meanwhile = {}) {
        CRestoreService service(m_post, m_runner.Launcher(), Site(provider), m_clock);
        service.OnRestore(kClient, store, name);
        EXPECT_TRUE(service.RestoreBusy());
        if (meanwhile) meanwhile();
        const auto message = m_post.Next();
        EXPECT_TRUE(message) << "no WM_RESTORE_DONE";
        if (!message) return -1;
        EXPECT_EQ(message->message, platform::WM_RESTORE_DONE);
        EXPECT_EQ(static_cast<platform::ConnectionSerial>(message->wParam), kClient);
        const int result = service.OnRestoreDone(message->lParam);
        EXPECT_FALSE(service.RestoreBusy());
        return result;
    }

    std::string DataFolder() const { return m_data.Path(); }
    std::string DataFile(const std::string& database) const {
        const std::string file =
            Query("master", "select filename from sysdatabases where name = '" + database + "'");
        return file.substr(0, file.find('\n'));
    }
    std::string SafetyCopy(std::u16string_view store) const {
        return SafetyCopyPath(StoreFolder(store));
    }
    // A hidden copy or a marker of a restore that has not ended.
    bool HasSafetyCopy() const {
        for (const std::u16string_view store : {db::kRealStoreName, db::kDemoStoreName}) {
            if (platform::PathExists(SafetyCopy(store)) ||
                platform::PathExists(RestoreMarkerPath(StoreFolder(store))))
                return true;
        }
        return false;
    }
    // The pre-restore backup's name for the clock plus later seconds, without extension.
    std::string PreRestore(int later = 0) const {
        return Utf8(PreRestoreName(m_clock->local, later));
    }
    // The files of a listed backup.
    static std::vector<std::string> Pair(const std::string& name) {
        return {name + ".bak", name + ".desc"};
    }
    static std::vector<std::string> Sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    std::shared_ptr<CFixedClock> m_clock = std::make_shared<CFixedClock>();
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
        EXPECT_EQ(Files(StoreFolder(each.store)),
                  (std::vector<std::string>{"B1.bak", "B1.desc", PreRestore() + ".bak",
                                            PreRestore() + ".desc"}));
        // The restored store is written to again.
        MarkDatabase(each.database, "real later");
    }
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(RestoreTest, RestoresThatCannotStartTouchNothing) {
    // Rows that do not compress away, so that even the compressed file is pages long.
    Exec("VRN_Data",
         "insert into tblOperateInfo(Code, Flag, Info, Time) with recursive n(i) as (select 1 "
         "union all select i + 1 from n where i < 2000) select 'op', 1, hex(randomblob(16)), "
         "'2026-12-17 09:30:05' from n");
    BackUp(db::kRealStoreName, "B1");
    WriteSettings("BackUpCompression=0\n");
    BackUp(db::kRealStoreName, "P1");
    WriteSettings("");
    EXPECT_EQ(BackupFormat(RealFolder() + "/B1.bak"), "zstd");
    EXPECT_EQ(BackupFormat(RealFolder() + "/P1.bak"), "plain");
    WriteText(RealFolder() + "/bad.bak", "not a backup");
    // One byte changed in the middle leaves a file whole in structure: only reading it through
    // finds that. A file cut short may still begin as a backup does.
    struct Damage {
        const char* from;
        const char* to;
        bool cut;
    } damages[] = {
        {"B1", "damaged", false},
        {"B1", "cut", true},
        {"P1", "damaged-plain", false},
        {"P1", "cut-plain", true},
    };
    for (const Damage& each : damages) {
        auto bytes = platform::ReadWholeFile(RealFolder() + "/" + each.from + ".bak", 1 << 30);
        ASSERT_TRUE(bytes && bytes->size() > 8192) << each.from;
        if (each.cut)
            bytes->resize(bytes->size() / 2);
        else
            (*bytes)[bytes->size() / 2] ^= 1;
        WriteText(RealFolder() + "/" + each.to + ".bak", *bytes);
        WriteText(RealFolder() + "/" + each.to + ".desc", "x");
    }
    ASSERT_TRUE(platform::CreateFolder(RealFolder() + "/folder.bak"));
    MarkDatabase("VRN_Data", "live");
    struct Case {
        std::u16string store;
        std::u16string name;
        std::u16string provider;
    } cases[] = {
        {u"我的店铺", u"missing", u"MSSQLProvider.dll"},
        {u"我的店铺", u"bad", u"MSSQLProvider.dll"},
        {u"我的店铺", u"damaged", u"MSSQLProvider.dll"},
        {u"我的店铺", u"cut", u"MSSQLProvider.dll"},
        {u"我的店铺", u"damaged-plain", u"MSSQLProvider.dll"},
        {u"我的店铺", u"cut-plain", u"MSSQLProvider.dll"},
        {u"我的店铺", u"folder", u"MSSQLProvider.dll"},
        {u"我的店铺", u"..", u"MSSQLProvider.dll"},
        {u"我的店铺", u"../我的店铺/B1", u"MSSQLProvider.dll"},
        {u"我的店铺", u"", u"MSSQLProvider.dll"},
        {u"..\\..\\我的店铺", u"B1", u"MSSQLProvider.dll"},
        {u"其他店铺", u"B1", u"MSSQLProvider.dll"},
        {u"我的店铺", u"B1", u"NoSuchProvider.dll"},
    };
    const std::string row = DatabaseRow("VRN_Data");
    const auto files = Files(RealFolder());
    for (const auto& each : cases) {
        SCOPED_TRACE(Utf8(each.store + u" " + each.name + u" " + each.provider));
        EXPECT_EQ(Restore(each.store, each.name, each.provider), 0);
        EXPECT_EQ(Products("VRN_Data"), "real\nlive\n");
        EXPECT_EQ(DatabaseRow("VRN_Data"), row);
        EXPECT_FALSE(HasSafetyCopy());
        EXPECT_EQ(Files(RealFolder()), files);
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
    EXPECT_EQ(LogLines(), std::vector<std::string>{"[1] 恢复我的店铺的备份foreign失败，已用" +
                                                   PreRestore() + "还原数据库VRN_Data"});
    // The copy it rolled back from is a good backup and stays listed.
    EXPECT_EQ(Files(RealFolder()),
              Sorted({"foreign.bak", PreRestore() + ".bak", PreRestore() + ".desc"}));
    EXPECT_EQ(ReadStoredDescription(RealFolder() + "/" + PreRestore() + ".desc").text,
              u"恢复前自动备份");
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
    EXPECT_EQ(Files(RealFolder()), Sorted({"damage-log.bak", "damage-log.desc",
                                           PreRestore() + ".bak", PreRestore() + ".desc"}));
}

// Busy is not gone: a live database that cannot be copied stays as it is, with what its other
// writer commits later, whatever becomes of the backup meanwhile.
TEST_F(RestoreTest, ABusyDatabaseThatCannotBeCopiedIsNotTouched) {
    struct Case {
        std::string writer;
        bool deleteBackup;  // while the safety copy is tried
        std::vector<std::string> files;
    } cases[] = {
        {"writer 1", false, {"B1.bak", "B1.desc"}},
        {"writer 2", true, {"B1.desc"}},
    };
    BackUp(db::kRealStoreName, "B1");
    MarkDatabase("VRN_Data", "live");
    const std::string row = DatabaseRow("VRN_Data");
    std::string products = "real\nlive\n";
    for (const auto& each : cases) {
        SCOPED_TRACE(each.writer);
        CHeldWrite other(DataFile("VRN_Data"), each.writer);
        ASSERT_TRUE(other.Holding());
        const auto deleteBackupDuringTheCopy = [&] {
            if (!each.deleteBackup) return;
            // The copy's unfinished file is there for as long as the copy waits for the lock.
            const auto deadline = std::chrono::steady_clock::now() + 120s;
            const auto copying = [&] {
                for (const std::string& name : Files(RealFolder())) {
                    if (name.starts_with(".partial-")) return true;
                }
                return false;
            };
            while (!copying() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_TRUE(platform::RemoveFile(RealFolder() + "/B1.bak"));
        };
        EXPECT_EQ(
            Restore(db::kRealStoreName, u"B1", db::kProviderLibrary, deleteBackupDuringTheCopy), 0);
        EXPECT_TRUE(other.Commit());
        products += each.writer + "\n";
        EXPECT_EQ(Products("VRN_Data"), products);
        EXPECT_EQ(DatabaseRow("VRN_Data"), row);
        EXPECT_EQ(Files(RealFolder()), each.files);
    }
}

// A database left restoring cannot be copied, yet its file holds the pages restored into it; a
// database whose file is gone holds nothing. Only the second is replaced without a copy.
TEST_F(RestoreTest, WithoutACopyOnlyADatabaseWhoseFileIsGoneIsReplaced) {
    BackUp(db::kDemoStoreName, "D1");
    MarkDatabase("VRN_Demo", "later");
    BackUp(db::kDemoStoreName, "D2");
    Exec("master", "RESTORE DATABASE [VRN_Demo] FROM DISK = '" + DemoFolder() +
                       "/D2.bak' WITH NORECOVERY, REPLACE");
    const std::string row = DatabaseRow("VRN_Demo");
    ASSERT_NE(row.find("\tRESTORING\n"), std::string::npos);
    EXPECT_EQ(Restore(db::kDemoStoreName, u"D1"), 0);
    EXPECT_EQ(DatabaseRow("VRN_Demo"), row);
    EXPECT_FALSE(HasSafetyCopy());
    Exec("master",
         "RESTORE LOG [VRN_Demo] FROM DISK = '" + DemoFolder() + "/D2.bak' WITH RECOVERY");
    EXPECT_EQ(Products("VRN_Demo"), "demo\nlater\n");

    ASSERT_TRUE(platform::RemoveFile(DataFile("VRN_Demo")));
    EXPECT_EQ(Restore(db::kDemoStoreName, u"D1"), 1);
    EXPECT_EQ(Products("VRN_Demo"), "demo\n");
    EXPECT_FALSE(HasSafetyCopy());
    EXPECT_EQ(Files(DemoFolder()),
              (std::vector<std::string>{"D1.bak", "D1.desc", "D2.bak", "D2.desc"}));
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

TEST(PreRestoreNameTest, CarriesSecondsIntoTheCalendar) {
    struct Case {
        platform::LocalDateTime local;
        int later;
        std::u16string name;
    } cases[] = {
        {{.year = 2026, .month = 12, .day = 17, .hour = 9, .minute = 30, .second = 5},
         0,
         u"恢复前备份-261217093005"},
        {{.year = 2026, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59},
         1,
         u"恢复前备份-270101000000"},
        {{.year = 2024, .month = 2, .day = 28, .hour = 23, .minute = 59, .second = 30},
         30,
         u"恢复前备份-240229000000"},
        {{.year = 2100, .month = 2, .day = 28, .hour = 23, .minute = 59, .second = 59},
         1,
         u"恢复前备份-000301000000"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(Utf8(each.name));
        EXPECT_EQ(PreRestoreName(each.local, each.later), each.name);
    }
}

// Restoring the pre-restore backup undoes the restore; restores within one second each keep
// their own pair, and no backup is ever replaced.
TEST_F(RestoreTest, RestoringThePreRestoreBackupUndoesTheRestore) {
    BackUp(db::kRealStoreName, "R1");
    MarkDatabase("VRN_Data", "newer");
    EXPECT_EQ(Restore(db::kRealStoreName, u"R1"), 1);
    EXPECT_EQ(Products("VRN_Data"), "real\n");

    const auto listed = CBackupCatalogue(Site()).ListDescriptions(db::kRealStoreName);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(Utf8(listed[0].name), "R1.desc");
    EXPECT_EQ(Utf8(listed[1].name), PreRestore() + ".desc");
    EXPECT_EQ(listed[1].description, u"恢复前自动备份");

    // In the same second: the second restore's copy takes the next one.
    EXPECT_EQ(Restore(db::kRealStoreName, platform::Utf8ToWide(PreRestore())), 1);
    EXPECT_EQ(Products("VRN_Data"), "real\nnewer\n");
    EXPECT_EQ(Files(RealFolder()),
              Sorted({"R1.bak", "R1.desc", PreRestore() + ".bak", PreRestore() + ".desc",
                      PreRestore(1) + ".bak", PreRestore(1) + ".desc"}));
    // Undoing the undo.
    EXPECT_EQ(Restore(db::kRealStoreName, platform::Utf8ToWide(PreRestore(1))), 1);
    EXPECT_EQ(Products("VRN_Data"), "real\n");
    EXPECT_EQ(Restore(db::kRealStoreName, platform::Utf8ToWide(PreRestore())), 1);
    EXPECT_EQ(Products("VRN_Data"), "real\nnewer\n");
    EXPECT_EQ(Files(RealFolder()).size(), 2u + 2 * 4);
    EXPECT_FALSE(HasSafetyCopy());
    EXPECT_TRUE(LogLines().empty());
}

// Another client of the store, committing numbered rows through its own connection, one after
// the other, until told to stop; it connects again whenever it finds itself disconnected.
class CNumberedWriter {
public:
    CNumberedWriter() : m_thread(&CNumberedWriter::Write, this) {}
    ~CNumberedWriter() { Stop(); }
    CNumberedWriter(const CNumberedWriter&) = delete;
    CNumberedWriter& operator=(const CNumberedWriter&) = delete;

    // Waits until `more` commits beyond the current count were tried.
    void WaitForTries(int more) {
        const int wanted = m_tries.load() + more;
        while (m_tries.load() < wanted) std::this_thread::yield();
    }
    // The rows whose commit returned success, "w<number>" each.
    std::vector<std::string> Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_committed;
    }

private:
    void Write() {
        db::CStoreDb db;
        if (!db.Load(db::kProviderLibrary)) return;
        bool connected = false;
        for (int number = 0; !m_stop; ++number) {
            if (!connected) connected = db.Initialize3(db::kLocalServer, u"VRN_Data");
            const std::string code = std::string("w").append(std::to_string(number));
            if (connected && db.RunSQLScript(platform::Utf8ToWide(
                                                 "insert into tblProduct(Code, Name) values ('" +
                                                 code + "', 'w')"),
                                             true) == 1) {
                m_committed.push_back(code);
            } else {
                connected = false;
            }
            ++m_tries;
        }
        db.CloseDBConnection();
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_tries{0};
    std::vector<std::string> m_committed;  // the writer's until Stop
    std::thread m_thread;
};

// Between the copy of the live database and its drop, the restore waits for nothing a writer
// could use: every row committed is in the copy or, committed after the restore, in the
// restored database. The gate holds the restore just after the backup's verification, which
// is where an earlier restore still let writers in after its copy.
TEST_F(RestoreTest, EveryCommittedRowIsInThePreRestoreCopyOrTheRestoredDatabase) {
    BackUp(db::kRealStoreName, "R1");
    const std::string gate = m_folder.File("gate");
    test::CFifo fifo(gate);
    ASSERT_TRUE(fifo.Made());
    setenv("LEDGERHUB_TEST_DAMAGE", "verified-gate", 1);
    setenv("LEDGERHUB_TEST_GATE", gate.c_str(), 1);
    CNumberedWriter writer;
    writer.WaitForTries(5);
    const auto meanwhile = [&] {
        std::ofstream open(gate);  // returns once the verification waits at the gate
        writer.WaitForTries(50);
    };
    EXPECT_EQ(Restore(db::kRealStoreName, u"R1", u"DamagingProvider.dll", meanwhile), 1);
    writer.WaitForTries(5);
    const std::vector<std::string> committed = writer.Stop();
    unsetenv("LEDGERHUB_TEST_GATE");
    EXPECT_FALSE(fifo.Released());
    ASSERT_FALSE(committed.empty());

    const std::string copy = RealFolder() + "/" + PreRestore() + ".bak";
    Exec("master", "RESTORE DATABASE [Undo] FROM DISK = '" + copy +
                       "' WITH RECOVERY, MOVE 'VRN_Data' TO '" + DataFolder() +
                       "Undo.mdf', MOVE 'VRN_Data_Log' TO '" + DataFolder() + "Undo_Log.ldf'");
    const std::string kept = "\n" + Query("Undo", "select Code from tblProduct") +
                             Query("VRN_Data", "select Code from tblProduct");
    std::vector<std::string> lost;
    for (const std::string& code : committed) {
        if (kept.find("\n" + code + "\n") == std::string::npos) lost.push_back(code);
    }
    EXPECT_EQ(lost, std::vector<std::string>{}) << committed.size() << " committed";
}

// Whatever holds a name, a client's backup, a description alone or a link that points nowhere,
// the pre-restore backup takes the next free second and leaves it as it was.
TEST_F(RestoreTest, APreRestoreBackupNeverTakesANameInUse) {
    m_clock->local = {.year = 2026, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 57};
    BackUp(db::kRealStoreName, "R1");
    BackUp(db::kRealStoreName, PreRestore());
    WriteText(RealFolder() + "/" + PreRestore(1) + ".desc", "a description alone");
    std::filesystem::create_symlink(RealFolder() + "/nowhere",
                                    RealFolder() + "/" + PreRestore(2) + ".bak");
    MarkDatabase("VRN_Data", "newer");
    const auto before = Files(RealFolder());
    const std::string taken = ReadText(RealFolder() + "/" + PreRestore() + ".bak");

    EXPECT_EQ(Restore(db::kRealStoreName, u"R1"), 1);
    ASSERT_EQ(PreRestore(3), "恢复前备份-270101000000");
    auto expected = before;
    expected.insert(expected.end(), {PreRestore(3) + ".bak", PreRestore(3) + ".desc"});
    EXPECT_EQ(Files(RealFolder()), Sorted(expected));
    EXPECT_EQ(ReadText(RealFolder() + "/" + PreRestore() + ".bak"), taken);
    EXPECT_EQ(ReadText(RealFolder() + "/" + PreRestore(1) + ".desc"), "a description alone");
    EXPECT_TRUE(std::filesystem::is_symlink(RealFolder() + "/" + PreRestore(2) + ".bak"));
    EXPECT_EQ(Restore(db::kRealStoreName, platform::Utf8ToWide(PreRestore(3))), 1);
    EXPECT_EQ(Products("VRN_Data"), "real\nnewer\n");
}

// The newest ten pre-restore backups are kept; other backups are never pruned with them.
TEST_F(RestoreTest, TheEleventhPreRestoreBackupPrunesTheOldest) {
    BackUp(db::kDemoStoreName, "D1");
    BackUp(db::kDemoStoreName, "自动备份-1");
    std::vector<std::string> kept;
    for (int second = 0; second < 10; ++second) {
        m_clock->local.second = second;
        MarkDatabase("VRN_Demo", "row " + std::to_string(second));
        EXPECT_EQ(Restore(db::kDemoStoreName, u"D1"), 1);
        kept.push_back(PreRestore());
    }
    const auto pairs = [&] {
        std::vector<std::string> names;
        for (const std::string& name : Files(DemoFolder())) {
            if (name.starts_with("恢复前备份-")) names.push_back(name);
        }
        return names;
    };
    std::vector<std::string> files;
    for (const std::string& name : kept) {
        for (const std::string& file : Pair(name)) files.push_back(file);
    }
    EXPECT_EQ(pairs(), files);

    m_clock->local.second = 10;
    MarkDatabase("VRN_Demo", "row 10");
    EXPECT_EQ(Restore(db::kDemoStoreName, u"D1"), 1);
    files.erase(files.begin(), files.begin() + 2);
    files.insert(files.end(), {PreRestore() + ".bak", PreRestore() + ".desc"});
    EXPECT_EQ(pairs(), files);
    EXPECT_EQ(Files(DemoFolder()).size(), 4u + 20);
    // The newest holds what the eleventh restore replaced.
    EXPECT_EQ(Restore(db::kDemoStoreName, platform::Utf8ToWide(PreRestore())), 1);
    EXPECT_EQ(Products("VRN_Demo"), "demo\nrow 10\n");
}

class RestoreRecoveryTest : public RestoreTest {
protected:
    // What a restore leaves when the machine stops right after the drop: the copy, no database.
    void LeaveSafetyCopy(std::u16string_view store, const std::string& database) {
        Exec("master", "BACKUP DATABASE [" + database + "] TO DISK = '" + SafetyCopy(store) + "'");
    }
    // What a restore leaves once it has made its pre-restore backup, as the job makes it, and
    // its marker: everything before the drop. Returns the name.
    std::string LeavePreRestoreBackup(std::u16string_view store, const std::string& database,
                                      const std::string& stamp, bool marked = true) {
        const std::string name = "恢复前备份-" + stamp;
        const std::string base = StoreFolder(store) + "/" + name;
        Exec("master", "BACKUP DATABASE [" + database + "] TO DISK = '" + base + ".bak'");
        EXPECT_TRUE(WriteDescription(base, u"恢复前自动备份"));
        if (marked) {
            EXPECT_TRUE(WriteRestoreMarker(StoreFolder(store), platform::Utf8ToWide(name)));
        }
        return name;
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
                                                   "：已还原数据库VRN_Demo，已删除"});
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

// A database that another program keeps busy does not open, yet it is whole: it keeps its data
// and its copy until a start finds it whole.
TEST_F(RestoreRecoveryTest, ABusyDatabaseIsKeptAndSoIsItsCopy) {
    LeaveSafetyCopy(db::kRealStoreName, "VRN_Data");
    MarkDatabase("VRN_Data", "after the copy");
    {
        CHeldWrite other(DataFile("VRN_Data"), "held");
        ASSERT_TRUE(other.Holding());
        RecoverInterruptedRestores(Site());
        EXPECT_TRUE(other.Commit());
    }
    EXPECT_EQ(Products("VRN_Data"), "real\nafter the copy\nheld\n");
    EXPECT_TRUE(platform::PathExists(SafetyCopy(db::kRealStoreName)));
    const std::string found =
        "[1] 启动时发现未完成的恢复留下的恢复前备份" + SafetyCopy(db::kRealStoreName) + "：";
    EXPECT_EQ(LogLines(), std::vector<std::string>{
                              found + "数据库VRN_Data的数据文件还在但现在打不开（可能正被其他程序"
                                      "使用），数据库和恢复前备份都已保留"});
    RecoverInterruptedRestores(Site());
    EXPECT_FALSE(HasSafetyCopy());
    EXPECT_EQ(LogLines().back(), found + "数据库VRN_Data完好，已删除");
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
    // The copy of a restore that could not roll back, its database left restoring: a later
    // restore falls back on it, and it stays listed.
    const std::string copy = LeavePreRestoreBackup(db::kDemoStoreName, "VRN_Demo", "earlier");
    BackUp(db::kDemoStoreName, "D1");
    Exec("master", "RESTORE DATABASE [VRN_Demo] FROM DISK = '" + DemoFolder() +
                       "/D1.bak' WITH NORECOVERY, REPLACE");
    EXPECT_EQ(Restore(db::kDemoStoreName, u"D1"), 1);
    EXPECT_EQ(Products("VRN_Demo"), "demo\n");
    EXPECT_FALSE(HasSafetyCopy());
    EXPECT_EQ(Files(DemoFolder()), Sorted({"D1.bak", "D1.desc", copy + ".bak", copy + ".desc"}));
}

// A restore killed after the drop: the marker names its pre-restore backup, which is restored
// even when another one is newer, and stays listed once the marker has gone.
TEST_F(RestoreRecoveryTest, ARestoreKilledAfterTheDropIsFinishedFromTheMarkedCopy) {
    BackUp(db::kRealStoreName, "R1");
    MarkDatabase("VRN_Data", "marked");
    const std::string marked =
        LeavePreRestoreBackup(db::kRealStoreName, "VRN_Data", "261217093005");
    MarkDatabase("VRN_Data", "later");
    const std::string newer =
        LeavePreRestoreBackup(db::kRealStoreName, "VRN_Data", "261217093006", false);
    const std::string found =
        "[1] 启动时发现未完成的恢复，其恢复前备份为" + RealFolder() + "/" + marked + ".bak：";
    struct Case {
        std::string name;
        std::function<void()> cutOff;  // what the killed restore did to the database
        std::string products;
    } cases[] = {
        {"dropped",
         [&] {
             ASSERT_EQ(m_data.Ctl({"drop-db", "VRN_Data"}).exitCode, 0);
         },
         "real\nmarked\n"},
        {"left restoring",
         [&] {
             Exec("master", "RESTORE DATABASE [VRN_Data] FROM DISK = '" + RealFolder() +
                                "/R1.bak' WITH NORECOVERY, REPLACE");
         },
         "real\nmarked\n"},
        {"whole", [&] { MarkDatabase("VRN_Data", "after the copy"); },
         "real\nmarked\nafter the copy\n"},
        // Killed after the copy that left the database restoring, before its description.
        {"copy not described",
         [&] {
             platform::RemoveFile(RealFolder() + "/" + marked + ".desc");
             Exec("master", "RESTORE DATABASE [VRN_Data] FROM DISK = '" + RealFolder() +
                                "/R1.bak' WITH NORECOVERY, REPLACE");
         },
         "real\nmarked\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        ASSERT_TRUE(WriteRestoreMarker(RealFolder(), platform::Utf8ToWide(marked)));
        Exec("master", "RESTORE DATABASE [VRN_Data] FROM DISK = '" + RealFolder() + "/" + marked +
                           ".bak' WITH REPLACE");
        const auto logged = LogLines().size();
        each.cutOff();
        RecoverInterruptedRestores(Site());
        EXPECT_EQ(Products("VRN_Data"), each.products);
        EXPECT_NE(DatabaseRow("VRN_Data").find("\tONLINE\n"), std::string::npos);
        EXPECT_FALSE(HasSafetyCopy());
        EXPECT_EQ(Files(RealFolder()), Sorted({"R1.bak", "R1.desc", marked + ".bak",
                                               marked + ".desc", newer + ".bak", newer + ".desc"}));
        ASSERT_EQ(LogLines().size(), logged + 1);
        EXPECT_EQ(LogLines().back(),
                  found + (each.name == "whole" ? "数据库VRN_Data完好" : "已还原数据库VRN_Data") +
                      "，恢复前备份" + marked + "留在备份列表中");
    }
}

// The marked copy is kept while the database it would replace may hold data.
TEST_F(RestoreRecoveryTest, ABusyDatabaseKeepsItsMarker) {
    const std::string marked =
        LeavePreRestoreBackup(db::kRealStoreName, "VRN_Data", "261217093005");
    {
        CHeldWrite other(DataFile("VRN_Data"), "held");
        ASSERT_TRUE(other.Holding());
        RecoverInterruptedRestores(Site());
        EXPECT_TRUE(other.Commit());
    }
    EXPECT_EQ(Products("VRN_Data"), "real\nheld\n");
    EXPECT_TRUE(platform::PathExists(RestoreMarkerPath(RealFolder())));
    RecoverInterruptedRestores(Site());
    EXPECT_FALSE(platform::PathExists(RestoreMarkerPath(RealFolder())));
    EXPECT_EQ(Products("VRN_Data"), "real\nheld\n");
    EXPECT_EQ(Files(RealFolder()), Pair(marked));
}

}  // namespace
}  // namespace ledgerhub::backup
