/*
 * Writes entries through the log and reads the file back, checking that each entry is a single
 * line made of a 24-character time stamp, a number in brackets and the text. Events take a second
 * path to standard error, where a priority prefix is added if that stream is the journal. The
 * journal test changes JOURNAL_STREAM and captures descriptor 2, both shared by the whole process,
 * so the order of its steps matters.
 */
#include "ledgerhub/platform/ProgramLog.h"

#include "ledgerhub/platform/FileSystem.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ledgerhub::platform {
namespace {

// A file that cannot be read gives no lines, so the callers fail on their line counts. The read
// limit is 16 MiB.
std::vector<std::string> Lines(const std::string& path) {
    std::istringstream text(ReadWholeFile(path, 1 << 24).value_or(""));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// "YYYY-MM-DD HH:MM:SS.mmm " at the start of the line.
bool HasStamp(const std::string& line) {
    const std::string shape = "0000-00-00 00:00:00.000 ";
    if (line.size() < shape.size()) return false;
    // A '0' in the shape stands for any digit and other characters must match exactly. The cast is
    // needed because isdigit is undefined for negative char values, which UTF-8 bytes can be.
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                            : line[i] != shape[i])
            return false;
    return true;
}

TEST(ProgramLogTest, OneStampedLinePerEntry) {
    test::CTempFolder folder;
    CProgramLog log(folder.Path());
    EXPECT_EQ(log.FilePath(), folder.File("log/ledgerhub.log"));
    ASSERT_TRUE(log.WriteLog(u"exec proc_CaculateCostAll 2024,3成功", 1, true));
    ASSERT_TRUE(log.WriteLog(u"two\nlines\r\n", 2, false));

    const auto lines = Lines(log.FilePath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(HasStamp(lines[0])) << lines[0];
    EXPECT_EQ(lines[0].substr(24), "[1] exec proc_CaculateCostAll 2024,3成功");
    // Each line-break character becomes one space, so the final "\r\n" leaves two.
    EXPECT_EQ(lines[1].substr(24), "[2] two lines  ");
}

TEST(ProgramLogTest, EntriesOfManyThreadsStayWhole) {
    test::CTempFolder folder;
    CProgramLog log(folder.Path());
    const std::u16string text(300, u'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) log.WriteLog(text, 1, false);
        });
    // The file is read after every writer has ended; 4 threads with 200 entries each make the 800
    // lines.
    for (auto& writer : writers) writer.join();
    const auto lines = Lines(log.FilePath());
    EXPECT_EQ(lines.size(), 800u);
    // Equal text in every entry means that a torn or interleaved write shows up as a wrong line.
    for (const auto& line : lines) ASSERT_EQ(line.substr(24), "[1] " + std::string(300, 'x'));
}

TEST(ProgramLogTest, StderrLinesCarryTheJournalsPriorityOnlyForTheJournal) {
    struct Case {
        // The prefix is the syslog level in angle brackets: 6 for information, 4 for a warning, 3
        // for an error. The newline in the text turns into a space, because the journal would take
        // it for the start of another entry.
        LogPriority priority;
        bool toJournal;
        std::string line;
    } cases[] = {
        {LogPriority::Info, true, "<6>ledgerhub: a\x1b b c\n"},
        {LogPriority::Warning, true, "<4>ledgerhub: a\x1b b c\n"},
        {LogPriority::Error, true, "<3>ledgerhub: a\x1b b c\n"},
        {LogPriority::Warning, false, "ledgerhub: a\x1b b c\n"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(StderrLine("a\x1b b\nc", each.priority, each.toJournal), each.line);
}

// A service's standard error is the journal's stream only when JOURNAL_STREAM names that very
// stream: a child whose standard error went to a file keeps the variable but is not the journal.
TEST(ProgramLogTest, EventsGoToTheFileAndToStandardErrorPrefixedOnlyForTheJournal) {
    test::CTempFolder folder;
    CProgramLog log(folder.Path());
    const char* before = std::getenv("JOURNAL_STREAM");
    // Copied because the setenv calls below may invalidate the pointer from getenv; afterwards
    // that pointer is only compared with null.
    const std::string saved = before == nullptr ? "" : before;
    struct Case {
        const char* name;
        bool journal;
        std::string expected;
    } cases[] = {
        {"journal", true, "<4>ledgerhub: restore refused\n"},
        {"another stream", false, "ledgerhub: restore refused\n"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::internal::CaptureStderr();
        // Taken after the capture has redirected descriptor 2. An identity read earlier would name
        // the old stream, and the journal case would not match.
        const std::string identity = StreamIdentity(2);
        setenv("JOURNAL_STREAM", each.journal ? identity.c_str() : "1:1", 1);
        EXPECT_EQ(StderrIsJournal(), each.journal);
        EXPECT_TRUE(log.WriteEvent(u"restore refused", LogPriority::Warning));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), each.expected);
    }
    // A variable that was unset is removed again, not left behind as an empty string.
    if (before == nullptr)
        unsetenv("JOURNAL_STREAM");
    else
        setenv("JOURNAL_STREAM", saved.c_str(), 1);
    const auto lines = Lines(log.FilePath());
    ASSERT_EQ(lines.size(), 2u);
    // The file shows the warning's level as [4] in both cases; the journal's <4> prefix does not
    // reach it.
    for (const auto& line : lines) EXPECT_EQ(line.substr(24), "[4] restore refused");
}

TEST(ProgramLogTest, AFolderThatCannotHoldTheLogFails) {
    test::CTempFolder folder;
    // The parent folder does not exist, and the failure comes back as false from WriteLog.
    EXPECT_FALSE(CProgramLog(folder.File("missing/")).WriteLog(u"text", 1, true));
}

}  // namespace
}  // namespace ledgerhub::platform
