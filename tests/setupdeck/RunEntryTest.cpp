/*
 * Checks how RunEntry turns the text of one configuration entry into an outcome and at most one
 * program start. Most cases use a starter that just records the call, so the exact program path
 * and the split of the arguments can be compared. One case takes its entry through ReadConfigFile,
 * to cover decoding and the ending check together. The last tests start real processes, one with a
 * script that reports its arguments and one with a program that does not exist.
 */
#include "setupdeck/RunEntry.h"

#include "setupdeck/ConfigFile.h"
#include "setupdeck/DetachedStarter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace setupdeck {
namespace {

// Remembers what would have been started instead of starting it.
class CRecordingStarter : public CStarter {
public:
    // Arguments follow the program after a '|', so an empty argument shows up as two bars in a
    // row. Without arguments the program stands alone.
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        m_starts.push_back(arguments.isEmpty() ? program : program + u'|' + arguments.join(u'|'));
        return true;
    }
    std::vector<QString> m_starts;
};

// True when all the bytes were accepted. The file is closed on return, so a script written this
// way can be run straight afterwards.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct RunCase {
    const char* name;
    const char* entry;
    RunOutcome outcome;
    // The program and its arguments joined by '|'; "{}" stands for the launcher's folder.
    // Empty when nothing is started.
    const char* started;
};

void PrintTo(const RunCase& runCase, std::ostream* out) { *out << runCase.name; }

class RunEntryTest : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        // A folder with a blank and Chinese in its name, as on an installation medium.
        m_folder = m_root.path() + QString::fromUtf8("/安装 盘/");
        ASSERT_TRUE(QDir().mkpath(m_folder + "My Tools"));
        // This file has to exist, because the split depends on it: "My Tools\run.sh --fast" is
        // taken as a path with a blank. "My Stuff\run.sh --fast" names no file and is cut at the
        // first blank, which makes "My" the program.
        ASSERT_TRUE(WriteFile(m_folder + "My Tools/run.sh", "#!/bin/sh\n"));
    }

    QTemporaryDir m_root;
    QString m_folder;
};

TEST_P(RunEntryTest, StartsWhatTheEntryNames) {
    CRecordingStarter starter;
    EXPECT_EQ(RunEntry(m_folder, QString::fromUtf8(GetParam().entry), starter), GetParam().outcome);
    const QString expected = QString::fromUtf8(GetParam().started).replace("{}", m_folder);
    // An empty expectation means that the starter must not be called at all, as for an exit or an
    // empty entry.
    if (expected.isEmpty()) {
        EXPECT_TRUE(starter.m_starts.empty());
    } else {
        // Asserted because the next line reads the first start; it also rules out a second one.
        ASSERT_EQ(starter.m_starts.size(), 1u);
        EXPECT_EQ(starter.m_starts[0].toStdString(), expected.toStdString());
    }
}

// The last four characters decide, with case: "exit" ends the launcher, ".txt" and ".htm" go to
// xdg-open, and the rest is started as a program, so index.html and README.TXT are too.
// Backslashes become slashes in the path but not in the arguments, where c\d stays. Quotes hold
// "C:\Program Files\Tarvell" together, "" gives an empty argument, and three backslashes before a
// quote give one backslash and a literal quote.
INSTANTIATE_TEST_SUITE_P(
    Entries, RunEntryTest,
    ::testing::Values(
        RunCase{"Exit", "exit", RunOutcome::Exit, ""},
        RunCase{"ExitInCapitals", "EXIT", RunOutcome::Continue, "{}EXIT"},
        RunCase{"ExitProgram", "exit.exe", RunOutcome::Continue, "{}exit.exe"},
        RunCase{"PathEndingInExit", "tools\\myexit", RunOutcome::Exit, ""},
        RunCase{"ChineseBeforeExit", "退出exit", RunOutcome::Exit, ""},
        RunCase{"TextFile", "readme.txt", RunOutcome::Continue, "xdg-open|{}readme.txt"},
        RunCase{"ChineseTextFileWithBlank", "文档\\安装 指南.txt", RunOutcome::Continue,
                "xdg-open|{}文档/安装 指南.txt"},
        RunCase{"TextFileInCapitals", "README.TXT", RunOutcome::Continue, "{}README.TXT"},
        RunCase{"WebPage", "docs\\notes.htm", RunOutcome::Continue, "xdg-open|{}docs/notes.htm"},
        RunCase{"LongWebPageEnding", "index.html", RunOutcome::Continue, "{}index.html"},
        RunCase{"ShorterThanFour", "xit", RunOutcome::Continue, "{}xit"},
        RunCase{"OneCharacter", "t", RunOutcome::Continue, "{}t"},
        RunCase{"Empty", "", RunOutcome::Continue, ""},
        RunCase{"ProgramWithArgument", "Setup\\setup.exe /q", RunOutcome::Continue,
                "{}Setup/setup.exe|/q"},
        RunCase{"ArgumentsSplitLikeWindows",
                "安装程序\\setup.sh /dir \"C:\\Program Files\\Tarvell\" a\\\\\\\"b  \"\" c\\d",
                RunOutcome::Continue,
                "{}安装程序/setup.sh|/dir|C:\\Program Files\\Tarvell|a\\\"b||c\\d"},
        RunCase{"ProgramPathWithBlank", "My Tools\\run.sh --fast", RunOutcome::Continue,
                "{}My Tools/run.sh|--fast"},
        RunCase{"MissingProgramPathWithBlank", "My Stuff\\run.sh --fast", RunOutcome::Continue,
                "{}My|Stuff\\run.sh|--fast"}),
    [](const auto& info) { return std::string(info.param.name); });

// The GB18030 bytes 81 65 are one character; the entry's last four characters are not "exit"
// although its last four bytes are.
TEST(RunEntryFromFileTest, CountsCharactersNotBytes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("Config.lst");
    ASSERT_TRUE(WriteFile(path, "[ZOR]\n6=\x81\x65xit\n"));
    CRecordingStarter starter;
    // Index 5 is key 6. The decoded text is one Chinese character followed by "xit", four
    // characters in all, so it is started as a program.
    EXPECT_EQ(RunEntry(folder.path() + u'/', ReadConfigFile(path)[5], starter),
              RunOutcome::Continue);
    EXPECT_EQ(starter.m_starts.size(), 1u);
}

// Looks every 20 milliseconds for up to a minute, since a detached program gives no sign of its
// end. On a timeout the result is empty, and the caller's comparison fails instead of hanging.
QByteArray WaitForFile(const QString& path) {
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(path) && !deadline.hasExpired()) QThread::msleep(20);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A real program below the launcher's folder gets its arguments as written, with nothing a
// shell would expand or split.
TEST(RunEntryRealStartTest, StartsTheProgramWithItsArguments) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.path() + QString::fromUtf8("/安装 盘/");
    ASSERT_TRUE(QDir().mkpath(folder + "tools"));
    const QString script = folder + "tools/mark.sh";
    // Written under another name first, so that the marker appears complete.
    ASSERT_TRUE(WriteFile(script,
                          "#!/bin/sh\n"
                          "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/marker.part\"\n"
                          "mv \"$(dirname \"$0\")/marker.part\" \"$(dirname \"$0\")/marker\"\n"));
    // Without the execute permission the system would refuse to start the script.
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));

    CDetachedStarter starter;
    // The quoted pair arrives as one argument. $HOME;x and `id` arrive letter for letter, which
    // shows that no shell has read the line on the way.
    EXPECT_EQ(RunEntry(folder, "tools\\mark.sh \"two words\" $HOME;x `id` 安装", starter),
              RunOutcome::Continue);
    EXPECT_EQ(WaitForFile(folder + "tools/marker").toStdString(),
              "two words\n$HOME;x\n`id`\n安装\n");
}

// A program that cannot be started gives the same outcome as one that can, so the caller learns
// nothing of the failure and the launcher stays open. The empty entry behaves alike with the real
// starter.
TEST(RunEntryRealStartTest, MissingProgramIsSilent) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    CDetachedStarter starter;
    EXPECT_EQ(RunEntry(folder.path() + u'/', "missing\\setup.sh /q", starter),
              RunOutcome::Continue);
    EXPECT_EQ(RunEntry(folder.path() + u'/', "", starter), RunOutcome::Continue);
}

}  // namespace
}  // namespace setupdeck
