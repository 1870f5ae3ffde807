// BACKUP and RESTORE through the provider ABI, on real files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "ledgerhub/platform/ProgramFolder.h"
#include "provider/ImageChecksum.h"
#include "tests/provider/BackupTexts.h"
#include "tests/provider/ProviderFixture.h"
#include "tests/support/FreedFiles.h"

namespace ledgerhub::test {
namespace {

// Tests tell states of a database apart by marker rows: they write one, run BACKUP or RESTORE
// through BackupOrRestore, where 100 means done and 0 refused or failed, and then count rows and
// compare exact folder listings, so that a stray file fails the test too. A connection belongs to
// the thread that made it. Mark and Connect move the calling thread to another database, so tests
// go back to master before the next BACKUP or RESTORE.
class BackupRestoreTest : public CProviderTest {
protected:
    // A marker row in a store database.
    void Mark(const std::u16string& database, const std::u16string& marker) {
        ASSERT_TRUE(Connect(database));
        ASSERT_EQ(api.SysBLL_AddOperateInfo(u"mark", false, marker.c_str()), 1);
    }
    int Marks(const std::u16string& marker) {
        return Scalar(u"select count(*) from tblOperateInfo where Info = '" + marker + u"'");
    }

    // A backup of VRN_Data taken between the marks "before" and "after".
    void BackUpBetweenMarks(const std::string& backup) {
        // A database restored from this backup holds one "before" and no "after"; other counts
        // mean the restore did not bring back the state of the backup. The thread ends up
        // connected to VRN_Data, not master.
        Mark(u"VRN_Data", u"before");
        ASSERT_TRUE(Connect(u"master"));
        ASSERT_EQ(BackupOrRestore(BackupStatement("VRN_Data", backup)), 100);
        Mark(u"VRN_Data", u"after");
    }

    // The folder's files once those that drops and replacing restores free are gone.
    static std::vector<std::string> FilesOnceFreed(const std::string& folder) {
        // A listing taken without waiting could still show a file that is on its way out.
        WaitForFreedFiles(folder);
        return FilesIn(folder);
    }

    // Threads writing VRN_Demo back to back until stopped: each statement is one transaction
    // of two rows numbered by the thread's count.
    class CBusyWriters {
    public:
        CBusyWriters(const BackupRestoreTest& test, int writers) {
            for (int w = 0; w < writers; ++w) {
                m_threads.emplace_back([this, &test] {
                    ASSERT_TRUE(test.Connect(u"VRN_Demo"));
                    // The flag is looked at only between statements, so a transaction that has
                    // begun is finished and counted before the thread ends.
                    for (int i = 0; !m_stop; ++i) {
                        const std::u16string n = Wide(std::to_string(i));
                        ASSERT_EQ(test.Execute(u"insert into tblOperateInfo(Code, Flag, Info, "
                                               u"Time) values ('a', 0, '" +
                                               n + u"', 't'), ('b', 0, '" + n + u"', 't')"),
                                  2);
                        // Counted after the commit, so for a moment the database may hold one pair
                        // per thread more than this says.
                        ++m_pairs;
                    }
                    test.api.CloseDBConnection();
                });
            }
            // Well under way before the test goes on.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // Without the deadline, a writer that stopped on a failed ASSERT could leave the count
            // below 20 and the test waiting for ever.
            while (m_pairs < 20 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // Destroying a std::thread that is still joinable ends the program, so the threads are
        // joined here even when a failed ASSERT leaves the test early.
        ~CBusyWriters() { Stop(); }
        CBusyWriters(const CBusyWriters&) = delete;
        CBusyWriters& operator=(const CBusyWriters&) = delete;

        int Pairs() const { return m_pairs; }
        void Stop() {
            // The flag goes up before the first join, or the join would wait for a loop that never
            // ends. A second call, such as the destructor's after an explicit one, finds nothing
            // joinable and does nothing more.
            m_stop = true;
            for (std::thread& thread : m_threads) {
                if (thread.joinable()) thread.join();
            }
        }

    private:
        std::atomic<int> m_pairs{0};
        std::atomic<bool> m_stop{false};
        std::vector<std::thread> m_threads;
    };
};

TEST_F(BackupRestoreTest, BackupIsACompleteCopyAndNeverOverwrites) {
    Mark(u"VRN_Demo", u"kept");
    ASSERT_TRUE(Connect(u"master"));
    const std::string target = Root() + "店铺's backup.bak";
    EXPECT_EQ(BackupOrRestore(BackupStatement("VRN_Demo", target)), 100);
    EXPECT_EQ(FilesIn(Root()), (std::vector<std::string>{"data", "店铺's backup.bak"}));
    EXPECT_EQ(BackupOrRestore(VerifyStatement(target)), 100);
    const std::string first = ReadFile(target);
    // The data file's bytes, then the checksum trailer that verification reads.
    const std::string data = ReadFile(Data() + "VRN_Demo.mdf");
    ASSERT_EQ(first.size(), data.size() + provider::kImageTrailerBytes);
    EXPECT_EQ(first.substr(0, data.size()), data);
    EXPECT_EQ(first.substr(data.size(), 8), "LHBAKSUM");

    Mark(u"VRN_Demo", u"later");
    ASSERT_TRUE(Connect(u"master"));
    EXPECT_EQ(BackupOrRestore(BackupStatement("VRN_Demo", target)), 0);
    EXPECT_EQ(ReadFile(target), first);
    EXPECT_EQ(BackupOrRestore("backup database VRN_Demo to disk = '" + Root() +
                              "named.bak' with name = N'VRN_Demo-完整', stats = 10"),
              100);
    // The same statement works through RunSQLScript, as SQL Server's would.
    EXPECT_GE(Execute(Wide(BackupStatement("VRN_Data", Root() + "data.bak"))), 0);
    EXPECT_EQ(FilesIn(Root()),
              (std::vector<std::string>{"data", "data.bak", "named.bak", "店铺's backup.bak"}));
}

TEST_F(BackupRestoreTest, BackupNamesMayFillTheLimit) {
    // 255 bytes, the most a name may have, in single- and three-byte characters.
    std::string wide = "ab";
    // 2 bytes, 83 characters of 3 bytes and the 4 of ".bak" make 2 + 249 + 4 = 255; the other name
    // is 251 + 4. Nothing can be appended to such a name, so a backup that first wrote to the
    // target's name plus a suffix would fail here.
    for (int i = 0; i < 83; ++i) wide += "店";
    const std::string names[] = {std::string(251, 'n') + ".bak", wide + ".bak"};
    ASSERT_TRUE(Connect(u"master"));
    for (const std::string& name : names) {
        ASSERT_EQ(name.size(), 255u);
        EXPECT_EQ(BackupOrRestore(BackupStatement("VRN_Demo", Root() + name)), 100) << name;
        EXPECT_EQ(BackupOrRestore(VerifyStatement(Root() + name)), 100) << name;
    }
    EXPECT_EQ(FilesIn(Root()), (std::vector<std::string>{names[1], "data", names[0]}));
}

TEST_F(BackupRestoreTest, FailedBackupLeavesNothingBehind) {
    WriteFile(Root() + "afile", "x");
    std::filesystem::create_directory(Root() + "folder.bak");
    struct Case {
        std::string database;
        std::string target;
    };
    // In order: a folder that does not exist, a plain file used as a folder, a target that is
    // itself a folder, a path that is not absolute, and a database that does not exist.
    const Case cases[] = {
        {"VRN_Demo", Root() + "missing/x.bak"},  {"VRN_Demo", Root() + "afile/x.bak"},
        {"VRN_Demo", Root() + "folder.bak"},     {"VRN_Demo", "relative.bak"},
        {"VRN_Nothing", Root() + "nothing.bak"},
    };
    ASSERT_TRUE(Connect(u"master"));
    for (const Case& c : cases) {
        EXPECT_EQ(BackupOrRestore(BackupStatement(c.database, c.target)), 0) << c.target;
    }
    EXPECT_EQ(FilesIn(Root()), (std::vector<std::string>{"afile", "data", "folder.bak"}));
    EXPECT_TRUE(FilesIn(Root() + "folder.bak").empty());
}

TEST_F(BackupRestoreTest, FailedBackupSaysWhatFailed) {
    WriteFile(Root() + "taken.bak", "x");
    struct Case {
        std::string target;
        std::string error;
    };
    // A single name may hold 255 bytes. The second target's name has 304 and the third has a
    // folder name of 5000, so both must give the system's own message for that.
    const Case cases[] = {
        {Root() + "taken.bak", "the backup file exists already"},
        {Root() + std::string(300, 'n') + ".bak", "File name too long"},
        {Root() + std::string(5000, 'p') + "/x.bak", "File name too long"},
        {Root() + "missing/x.bak", "cannot write beside"},
    };
    for (const Case& c : cases) {
        const auto run = Ctl({"exec", "master", BackupStatement("VRN_Demo", c.target)});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
    }
    EXPECT_EQ(FilesIn(Root()), (std::vector<std::string>{"data", "taken.bak"}));
}

TEST_F(BackupRestoreTest, BackupThatFailsWhileWritingLeavesNothingBehind) {
    ASSERT_TRUE(Connect(u"VRN_Demo"));
    // 200 rows of 1000 random bytes, each written as 2000 hex digits, add at least 400000 bytes,
    // far more than the limit set below lets through.
    ASSERT_EQ(Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n "
                      u"where i < 200) insert into tblUpdate(dbversion) "
                      u"select hex(randomblob(1000)) from n"),
              200);
    api.CloseDBConnection();
    // The file size limit makes the write fail part-way; the signal it raises is ignored, so
    // the write reports the error instead of ending the program.
    const auto run = Ctl({"exec", "master", BackupStatement("VRN_Demo", Root() + "big.bak")});
    // The same backup works without a limit, so the later failure is due to the limit. The file
    // has to go first, because a backup refuses a target that exists.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_TRUE(std::filesystem::remove(Root() + "big.bak"));
    const std::string ctl = platform::ProgramFolder() + "../../bin/providerctl";
    // The words after the script become $0 and "$@", so the statement reaches the program as one
    // argument and the shell never reads its quotes. An ignored signal stays ignored across exec.
    // The limit of 64 blocks is 64 KiB at most, less than a fifth of the rows just written.
    const auto limited = platform::RunProgram(
        {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", ctl, "exec", "master",
         BackupStatement("VRN_Demo", Root() + "big.bak")},
        std::chrono::seconds(120));
    ASSERT_TRUE(limited.has_value());
    EXPECT_NE(limited->exitCode, 0);
    EXPECT_EQ(std::count(limited->errors.begin(), limited->errors.end(), '\n'), 1)
        << limited->errors;
    EXPECT_EQ(FilesIn(Root()), (std::vector<std::string>{"data"}));
}

// VERIFYONLY reads every byte; FILELISTONLY, what the pre-restore copy is checked with, only the
// structure: its length, its trailer and its file list.
TEST_F(BackupRestoreTest, VerifyOnlyAcceptsOnlyWholeReadableBackupsAndFileListOnlyWholeOnes) {
    ASSERT_TRUE(Connect(u"master"));
    const std::string good = Root() + "good.bak";
    ASSERT_EQ(BackupOrRestore(BackupStatement("VRN_Data", good)), 100);
    const std::string bytes = ReadFile(good);
    std::string corrupted = bytes;
    std::fill(corrupted.begin() + 4096, corrupted.begin() + 3 * 4096, '\xff');
    // One changed byte in a stored row breaks no structure that quick_check walks.
    std::string flipped = bytes;
    // The backwards search starts where the trailer does, so it finds the last match in the image.
    // Turning its first letter from V to W keeps every length the same.
    const std::size_t row =
        bytes.rfind("VRN_Data_Log", bytes.size() - provider::kImageTrailerBytes);
    ASSERT_NE(row, std::string::npos);
    flipped[row] = 'W';
    std::string wrongTrailer = bytes;
    wrongTrailer.back() ^= 1;
    // A backup from before the checksum: still checked, by its structure.
    const std::string image = bytes.substr(0, bytes.size() - provider::kImageTrailerBytes);
    WriteFile(Root() + "flipped.bak", flipped);
    WriteFile(Root() + "wrong-trailer.bak", wrongTrailer);
    WriteFile(Root() + "no-trailer.bak", image);
    // As long as a good backup but with zeros for a trailer: this must not pass as an image
    // without a checksum, so both statements refuse it.
    WriteFile(Root() + "padded-image.bak", image + std::string(provider::kImageTrailerBytes, '\0'));
    WriteFile(Root() + "half.bak", bytes.substr(0, bytes.size() / 2));
    WriteFile(Root() + "padded.bak", bytes + std::string(100, '\0'));
    WriteFile(Root() + "corrupted.bak", corrupted);
    WriteFile(Root() + "text.bak", "this is no backup\n");
    WriteFile(Root() + "empty.bak", "");
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open((Root() + "plain.bak").c_str(), &plain), SQLITE_OK);
    sqlite3_exec(plain, "create table t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(plain);
    struct Case {
        std::string file;
        int verified;
        int listed;
    };
    // The first number is for VERIFYONLY, the second for FILELISTONLY. They differ for just two
    // files, flipped and wrong-trailer, where the structure is whole and only the checksum can
    // tell. The empty name gives the path of the folder itself.
    const Case cases[] = {
        {"good.bak", 100, 100},       {"half.bak", 0, 0},
        {"padded.bak", 0, 0},         {"text.bak", 0, 0},
        {"empty.bak", 0, 0},          {"plain.bak", 0, 0},
        {"missing.bak", 0, 0},        {"", 0, 0},
        {"flipped.bak", 0, 100},      {"wrong-trailer.bak", 0, 100},
        {"no-trailer.bak", 100, 100}, {"padded-image.bak", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BackupOrRestore(VerifyStatement(Root() + c.file)), c.verified) << c.file;
        EXPECT_EQ(BackupOrRestore("RESTORE FILELISTONLY FROM DISK = " + Quoted(Root() + c.file)),
                  c.listed)
            << c.file;
    }
    EXPECT_EQ(BackupOrRestore(VerifyStatement(Root() + "corrupted.bak")), 0);
}

TEST_F(BackupRestoreTest, RestoresOverTheDroppedDatabaseLikeTheRestoreJob) {
    const std::string backup = Root() + "it's.bak";
    BackUpBetweenMarks(backup);

    ASSERT_TRUE(Connect(u"master"));
    const std::string dataFile =
        Narrow(Text(u"select filename from master..sysdatabases where name='VRN_Data'"));
    ASSERT_EQ(dataFile, Data() + "VRN_Data.mdf");
    // Cutting at the last slash takes away the file name and the slash, so /x/data/VRN_Data.mdf
    // gives /x/data_Log.ldf. The log thus lies beside the data folder and not in it, which is why
    // the last listing does not show it.
    const std::string logFile = dataFile.substr(0, dataFile.rfind('/')) + "_Log.ldf";
    ASSERT_GT(Scalar(u"select dbid from master..sysdatabases where name='VRN_Data'"), 0);
    api.RunIsolateDatabase(u"VRN_Data");
    EXPECT_GE(Execute(u"drop database VRN_Data"), 0);
    // NORECOVERY leaves the restored database in the RESTORING state: it is listed with its file,
    // but a Connect fails until RESTORE LOG WITH RECOVERY, given the same backup file, brings it
    // online.
    EXPECT_EQ(
        BackupOrRestore(RestoreStatement("VRN_Data", backup,
                                         "NORECOVERY, REPLACE, " + Move("VRN_Data", dataFile) +
                                             ", " + Move("VRN_Data_Log", logFile))),
        100);
    EXPECT_TRUE(std::filesystem::exists(logFile));
    EXPECT_NE(Ctl({"databases"}).output.find("VRN_Data\t5\tRESTORING\t" + dataFile),
              std::string::npos);
    // Tried on a thread of its own so that the failed attempt cannot cost this thread its
    // connection to master, which the next statement runs on.
    std::thread([&] { EXPECT_FALSE(Connect(u"VRN_Data")); }).join();
    EXPECT_EQ(
        BackupOrRestore("RESTORE LOG [VRN_Data] FROM DISK = " + Quoted(backup) + " WITH RECOVERY"),
        100);

    EXPECT_EQ(Narrow(Text(u"select filename from master..sysdatabases where name='VRN_Data'")),
              dataFile);
    ASSERT_TRUE(Connect(u"VRN_Data"));
    EXPECT_EQ(Marks(u"before"), 1);
    EXPECT_EQ(Marks(u"after"), 0);
    // The files keep the logical names they had in the backup, now at the places given by MOVE.
    EXPECT_EQ(Narrow(Text(u"select group_concat(name || '=' || filename, ';') from sysfiles")),
              "VRN_Data=" + dataFile + ";VRN_Data_Log=" + logFile);
    EXPECT_EQ(FilesOnceFreed(Data()),
              (std::vector<std::string>{"VRN_Data.mdf", "VRN_Demo.mdf", "master.mdf"}));
}

// The files a drop or a replacing restore frees go on a thread of their own: the names are
// right at once, and nothing of the old files is left once it is done.
TEST_F(BackupRestoreTest, DroppedAndReplacedDatabaseFilesLeaveNothingBehind) {
    const std::string backup = Root() + "b.bak";
    BackUpBetweenMarks(backup);
    ASSERT_TRUE(Connect(u"master"));
    ASSERT_EQ(BackupOrRestore(RestoreStatement("VRN_Data", backup, "REPLACE")), 100);
    EXPECT_GE(Execute(u"drop database VRN_Demo"), 0);
    // Checked before any waiting: the name has to be gone as soon as the drop returns, even if the
    // freeing is still under way.
    EXPECT_FALSE(std::filesystem::exists(Data() + "VRN_Demo.mdf"));
    ASSERT_TRUE(Connect(u"VRN_Data"));
    EXPECT_EQ(Marks(u"before"), 1);
    EXPECT_EQ(Marks(u"after"), 0);
    api.CloseDBConnection();
    EXPECT_EQ(FilesOnceFreed(Data()),
              (std::vector<std::string>{"VRN_Data.mdf", "VRN_Data_Log.ldf", "master.mdf"}));
}

TEST_F(BackupRestoreTest, RefusedRestoresLeaveTheDatabaseAlone) {
    Mark(u"VRN_Data", u"original");
    ASSERT_TRUE(Connect(u"master"));
    const std::string backup = Root() + "data.bak";
    ASSERT_EQ(BackupOrRestore(BackupStatement("VRN_Data", backup)), 100);
    const std::string dataFile = Data() + "VRN_Data.mdf";
    const std::string logFile = Root() + "VRN_Data_Log.ldf";
    const std::string moves = Move("VRN_Data", dataFile) + ", " + Move("VRN_Data_Log", logFile);
    // Whole and with its file list, but one stored byte changed: found while it is copied.
    std::string damaged = ReadFile(backup);
    damaged[damaged.rfind("VRN_Data_Log", damaged.size() - provider::kImageTrailerBytes)] = 'W';
    WriteFile(Root() + "damaged.bak", damaged);
    const std::vector<std::string> dataFiles = FilesIn(Data());
    // What is wrong, in order: a damaged backup, with and without MOVE; no REPLACE for a database
    // that exists; logical names the backup does not have; a target that is VRN_Demo's data file;
    // a log target that is master's file; one logical name moved twice; a relative target; a
    // missing backup; master as the database to restore; RESTORE LOG for a database that is not in
    // the RESTORING state, and for one that does not exist.
    const std::string statements[] = {
        RestoreStatement("VRN_Data", Root() + "damaged.bak", "REPLACE, " + moves),
        RestoreStatement("VRN_Data", Root() + "damaged.bak", "REPLACE"),
        RestoreStatement("VRN_Data", backup, "NORECOVERY, " + moves),
        RestoreStatement(
            "VRN_Data", backup,
            "REPLACE, " + Move("VRN_Demo", dataFile) + ", " + Move("VRN_Demo_Log", logFile)),
        RestoreStatement("VRN_Data", backup,
                         "REPLACE, " + Move("VRN_Data", Data() + "VRN_Demo.mdf") + ", " +
                             Move("VRN_Data_Log", logFile)),
        RestoreStatement("VRN_Data", backup,
                         "REPLACE, " + Move("VRN_Data", dataFile) + ", " +
                             Move("VRN_Data_Log", Data() + "master.mdf")),
        RestoreStatement(
            "VRN_Data", backup,
            "REPLACE, " + Move("VRN_Data", dataFile) + ", " + Move("VRN_Data", logFile)),
        RestoreStatement("VRN_Data", backup, "REPLACE, " + Move("VRN_Data", "relative.mdf")),
        RestoreStatement("VRN_Data", Root() + "missing.bak", "REPLACE, " + moves),
        RestoreStatement("master", backup, "REPLACE"),
        "RESTORE LOG [VRN_Data] FROM DISK = " + Quoted(backup) + " WITH RECOVERY",
        "RESTORE LOG [VRN_Nothing] FROM DISK = " + Quoted(backup) + " WITH RECOVERY",
    };
    for (const std::string& statement : statements) {
        EXPECT_EQ(BackupOrRestore(statement), 0) << statement;
    }
    // No VRN_Data_Log.ldf may appear here: a refused restore must not leave the log file it was
    // told to create.
    EXPECT_EQ(FilesIn(Root()), (std::vector<std::string>{"damaged.bak", "data", "data.bak"}));
    EXPECT_EQ(FilesIn(Data()), dataFiles);
    ASSERT_TRUE(Connect(u"VRN_Data"));
    EXPECT_EQ(Marks(u"original"), 1);
    ASSERT_TRUE(Connect(u"VRN_Demo"));
    EXPECT_EQ(Scalar(u"select count(*) from tblOperateInfo"), 0);
}

TEST_F(BackupRestoreTest, RestoresACopyUnderAnotherName) {
    Mark(u"VRN_Data", u"copied");
    ASSERT_TRUE(Connect(u"master"));
    const std::string backup = Root() + "data.bak";
    ASSERT_EQ(BackupOrRestore(BackupStatement("VRN_Data", backup)), 100);
    const std::string copyFile = Root() + "copy.mdf";
    const std::string copyLog = Root() + "copy_log.ldf";
    const std::string restore = RestoreStatement(
        "VRN_Copy", backup,
        "NORECOVERY, " + Move("VRN_Data", copyFile) + ", " + Move("VRN_Data_Log", copyLog));
    EXPECT_EQ(BackupOrRestore(restore), 100);
    // A RESTORE LOG whose backup file is missing fails and leaves the database RESTORING, so the
    // Connect below must still be refused.
    EXPECT_EQ(BackupOrRestore("RESTORE LOG [VRN_Copy] FROM DISK = '" + Root() +
                              "missing.bak' WITH RECOVERY"),
              0);
    EXPECT_FALSE(Connect(u"VRN_Copy"));
    ASSERT_TRUE(Connect(u"master"));
    EXPECT_EQ(Scalar(u"select dbid from sysdatabases where name='VRN_Copy'"), 7);
    // Without NORECOVERY the database comes online at once; REPLACE allows the second run.
    EXPECT_EQ(BackupOrRestore(RestoreStatement(
                  "VRN_Copy", backup,
                  "REPLACE, " + Move("VRN_Data", copyFile) + ", " + Move("VRN_Data_Log", copyLog))),
              100);
    ASSERT_TRUE(Connect(u"VRN_Copy"));
    EXPECT_EQ(Marks(u"copied"), 1);
    // The logical names come from the backup: the database is VRN_Copy, yet its files are still
    // called VRN_Data and VRN_Data_Log.
    EXPECT_EQ(Narrow(Text(u"select group_concat(name || '=' || filename, ';') from sysfiles")),
              "VRN_Data=" + copyFile + ";VRN_Data_Log=" + copyLog);
    ASSERT_TRUE(Connect(u"master"));
    EXPECT_GE(Execute(u"drop database [VRN_Copy]"), 0);
    EXPECT_EQ(FilesOnceFreed(Root()), (std::vector<std::string>{"data", "data.bak"}));
}

TEST_F(BackupRestoreTest, BackupTakenWhileAnotherThreadWritesIsConsistent) {
    // One writer only: two would both count from 0, and a number could then have four rows, which
    // the checks below take for an error.
    CBusyWriters writer(*this, 1);
    ASSERT_TRUE(Connect(u"master"));
    const std::string backup = Root() + "busy.bak";
    EXPECT_EQ(BackupOrRestore(BackupStatement("VRN_Demo", backup)), 100);
    // Read after the backup has returned, so no pair in the backup is missed; the 1 is for a pair
    // already committed but not yet counted.
    const int pairsAfterBackup = writer.Pairs() + 1;
    writer.Stop();

    EXPECT_EQ(
        BackupOrRestore(RestoreStatement("VRN_Snapshot", backup,
                                         "RECOVERY, " + Move("VRN_Demo", Root() + "snapshot.mdf") +
                                             ", " + Move("VRN_Demo_Log", Root() + "s.ldf"))),
        100);
    ASSERT_TRUE(Connect(u"VRN_Snapshot"));
    const int rows = Scalar(u"select count(*) from tblOperateInfo");
    // The constructor waited for 20 pairs, two rows each, before the backup began.
    EXPECT_GE(rows, 40);
    EXPECT_LE(rows, 2 * pairsAfterBackup);
    // A pair split by the backup would show as a number with one row instead of two.
    EXPECT_EQ(Scalar(u"select count(*) from (select Info from tblOperateInfo group by Info "
                     u"having count(*) <> 2)"),
              0);
    // Numbers start at 0 and have no gaps, so 60 rows must end with number 29, and 29 + 1 = 60 /
    // 2. A higher number would mean that a later transaction was copied while an earlier one was
    // not.
    EXPECT_EQ(Scalar(u"select max(cast(Info as integer)) + 1 from tblOperateInfo"), rows / 2);
}

TEST_F(BackupRestoreTest, NewConnectionsAndBackupsAreNotStarvedByBusyWriters) {
    // Writers committing back to back leave a newcomer almost no moment to take its read lock;
    // waiting on SQLite's busy handler alone, it gave up after the busy timeout.
    CBusyWriters writers(*this, 3);
    for (int round = 0; round < 5; ++round) {
        // A new thread each round, so that each round opens a connection from scratch while the
        // writers are at work.
        std::thread newcomer([&] {
            EXPECT_TRUE(Connect(u"VRN_Demo"));
            api.CloseDBConnection();
        });
        newcomer.join();
        ASSERT_TRUE(Connect(u"master"));
        EXPECT_EQ(BackupOrRestore(BackupStatement(
                      "VRN_Demo", Root() + "busy" + std::to_string(round) + ".bak")),
                  100);
    }
}

}  // namespace
}  // namespace ledgerhub::test
