#include "ledgerhub/platform/ProgramLog.h"

#include "ledgerhub/platform/FileSystem.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ledgerhub::platform {
namespace {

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
    for (auto& writer : writers) writer.join();
    const auto lines = Lines(log.FilePath());
    EXPECT_EQ(lines.size(), 800u);
    for (const auto& line : lines) ASSERT_EQ(line.substr(24), "[1] " + std::string(300, 'x'));
}

TEST(ProgramLogTest, AFolderThatCannotHoldTheLogFails) {
    test::CTempFolder folder;
    EXPECT_FALSE(CProgramLog(folder.File("missing/")).WriteLog(u"text", 1, true));
}

}  // namespace
}  // namespace ledgerhub::platform
