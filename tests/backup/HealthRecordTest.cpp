// The backups' health record in the server's data folder: every field comes back after a
// restart, and a record that is not whole is reported and replaced, never trusted or fatal.

#include "ledgerhub/backup/HealthRecord.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/support/Fifo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace ledgerhub::backup {
namespace {

using test::ReadText;
using test::WriteText;

// Every field set, with the texts a record must carry through: line breaks, equals signs,
// backslashes and a kind no release knows yet.
void RecordEverything(CBackupHealth& health) {
    // A CR LF, an equals sign and a backslash in one text: a record of key=value lines has to
    // escape at least the line break and the backslash, or the rest of this text would read as a
    // line of its own.
    health.RecordFailure(db::kRealStoreName, {1700000001, "space", u"空间不足\r\nA=B\\C"});
    health.RecordFailure(db::kRealStoreName, {1700000002, "exists", u"同名"});
    // This failure comes last, so it is the one `lastFailure` keeps, here with an empty text; the
    // two before it survive in `failuresByKind`.
    health.RecordFailure(db::kRealStoreName, {1700000003, "odd=\"kind\\\n.x", u""});
    // 0.1 + 0.2 is not the double nearest to 0.3, so a number written with too few digits would
    // come back different and fail the equality check after the restart.
    health.RecordDrill(db::kRealStoreName,
                       {1700000004, false, u"定时备份-260101020000",
                        u"the integrity check found:\nwrong # of entries in index i=1", 0.1 + 0.2});
    // The real store has its copy before its failure and the demo store the reverse, so the two
    // end in opposite mirror states.
    health.RecordMirrorCopy(db::kRealStoreName, 1700000005);
    health.RecordMirrorFailure(db::kRealStoreName, 1700000006, u"read-only file system");
    // A time before the epoch and the no-room flag, which the real store's drill leaves at its
    // default.
    health.RecordDrill(db::kDemoStoreName, {-5, false, u"二号", u"no room", 12.5, true});
    health.RecordMirrorFailure(db::kDemoStoreName, 1700000007, u"");
    health.RecordMirrorCopy(db::kDemoStoreName, 1700000008);
}

class HealthRecordTest : public test::BackupTest {
protected:
    std::string Record() const { return m_data.Path() + std::string(kHealthRecordName); }
    // Matches a part of a line, so callers can leave out whatever the logger puts around the
    // message.
    bool LogHas(const std::string& text) const {
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(HealthRecordTest, EveryFieldComesBackAfterARestart) {
    StoreHealth real, demo;
    {
        // The site lives in this block alone, so the first console is gone before the restart. The
        // snapshots are kept outside it as values to compare with.
        const BackupSite site = Site();
        // The record is attached before anything is recorded, as the console does at its start.
        KeepHealthRecord(site);
        RecordEverything(*site.health);
        real = site.health->Snapshot(db::kRealStoreName);
        demo = site.health->Snapshot(db::kDemoStoreName);
    }
    // Without this check, two empty snapshots would compare equal and the test would pass with
    // nothing kept.
    ASSERT_TRUE(real.lastFailure && real.lastDrill && demo.lastDrill);
    EXPECT_EQ(real.failuresByKind.size(), 3u);
    EXPECT_EQ(platform::FileMode(Record()), 0600u);

    const BackupSite restarted = Site();
    KeepHealthRecord(restarted);
    EXPECT_EQ(restarted.health->Snapshot(db::kRealStoreName), real);
    EXPECT_EQ(restarted.health->Snapshot(db::kDemoStoreName), demo);
    // Neither the first start, which finds no record, nor the restart, which reads a whole one,
    // has anything to report.
    EXPECT_TRUE(LogLines().empty());
    // What the restarted console records joins what it read.
    restarted.health->RecordFailure(db::kDemoStoreName, {1700000009, "database", u"x"});
    // `restarted` is still alive here, so this reader finds the new failure only if it reached the
    // file when it was recorded, not at shutdown.
    CBackupHealth again;
    EXPECT_EQ(again.KeepIn(Record()), HealthRecordState::Read);
    EXPECT_EQ(again.Snapshot(db::kRealStoreName), real);
    // The demo store had drill and mirror results but no failure of this kind, so the count starts
    // at one.
    EXPECT_EQ(again.Snapshot(db::kDemoStoreName).failuresByKind.at("database"), 1u);
}

TEST_F(HealthRecordTest, ARecordThatIsNotWholeIsReportedAndReplaced) {
    CBackupHealth written;
    ASSERT_EQ(written.KeepIn(m_folder.File("whole.txt")), HealthRecordState::New);
    RecordEverything(written);
    const std::string whole = ReadText(m_folder.File("whole.txt"));
    // Declared outside the loop so that the FIFO outlives its case and can be asked about at the
    // end.
    std::optional<test::CFifo> fifo;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"empty", [](const std::string& path) { WriteText(path, ""); }},
        {"cut in a line",
         [&](const std::string& path) { WriteText(path, whole.substr(0, whole.size() / 2)); }},
        {"cut at a line's end",
         [&](const std::string& path) {
             // The search starts before the final line break and so finds the one ahead of the
             // last line: "a\nb\n" becomes "a\n". The lines left are intact, and just the missing
             // last one tells of the cut.
             WriteText(path, whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1));
         }},
        {"a line without its equals sign",
         [&](const std::string& path) { WriteText(path, whole + "VRN_Data.drill.time\n"); }},
        {"a number that does not read",
         [&](const std::string& path) {
             // First and last line are in order, so the number alone makes this record unreadable.
             WriteText(path, "ledgerhub-backup-health=1\nVRN_Data.drill.time=12x\nend=1\n");
         }},
        {"a stray escape",
         [&](const std::string& path) {
             WriteText(path, "ledgerhub-backup-health=1\nVRN_Data.drill.text=a\\tb\nend=1\n");
         }},
        {"another format", [](const std::string& path) { WriteText(path, "[health]\nend=1\n"); }},
        {"a FIFO", [&](const std::string& path) { fifo.emplace(path); }},
        {"a link to a whole record",
         [&](const std::string& path) {
             // What the link points to is a good record, so the link itself must be the reason to
             // refuse it.
             std::filesystem::create_symlink(m_folder.File("whole.txt"), path);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The case before left its replacement here, and a symbolic link cannot be created over an
        // existing file.
        platform::RemoveFile(Record());
        each.make(Record());
        const BackupSite site = Site();
        KeepHealthRecord(site);
        EXPECT_TRUE(LogHas("备份健康记录" + Record() + "已损坏，已用新的记录替换"));
        // Nothing is made up from it, and what replaced it reads back.
        EXPECT_EQ(site.health->Snapshot(db::kRealStoreName), StoreHealth{});
        // A FIFO or a link has to give way to a regular file, not be written through.
        EXPECT_TRUE(platform::IsPlainFile(Record()));
        CBackupHealth after;
        EXPECT_EQ(after.KeepIn(Record()), HealthRecordState::Read);
        // Matters most for the link: replacing the record must leave the file it pointed to
        // unchanged.
        EXPECT_EQ(ReadText(m_folder.File("whole.txt")), whole);
    }
    EXPECT_FALSE(fifo->Released());
    // A later version's fields and stores are skipped, not taken for damage.
    WriteText(Record(),
              "ledgerhub-backup-health=1\nVRN_Data.drill.sound=1\nVRN_Data.drill.noRoom=1"
              "\nVRN_Other.mirror.failing=1\nVRN_Data.quota.used=5\nend=1\n");
    CBackupHealth later;
    EXPECT_EQ(later.KeepIn(Record()), HealthRecordState::Read);
    // The record gives no drill time, yet the fields it does have are enough for a drill to be
    // there.
    ASSERT_TRUE(later.Snapshot(db::kRealStoreName).lastDrill);
    EXPECT_TRUE(later.Snapshot(db::kRealStoreName).lastDrill->sound);
}

}  // namespace
}  // namespace ledgerhub::backup
