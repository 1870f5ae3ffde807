// The log rotation the package installs, run by logrotate on a program log written by the
// program's own log writer. Skipped where logrotate is not installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/ProgramLog.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since it would then be found without
// end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The output of id ends in a newline, which would split the configuration line it is put into.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

TEST(LogRotateTest, TheNextEntryGoesToTheNewLogWithoutASignal) {
    const auto logrotate =
        platform::RunProgram({"sh", "-c", "command -v logrotate"}, std::chrono::seconds(30));
    if (!logrotate || logrotate->exitCode != 0) GTEST_SKIP() << "logrotate is not installed";
    const auto user = platform::RunProgram({"id", "-un"}, std::chrono::seconds(30));
    const auto group = platform::RunProgram({"id", "-gn"}, std::chrono::seconds(30));
    ASSERT_TRUE(user && group);

    CTempFolder folder;
    // The same log object writes before and after the rotation, without being told of it.
    platform::CProgramLog log(folder.Path());
    ASSERT_TRUE(log.WriteLog(u"first entry", 1, true));

    // The installed configuration, for this folder and this test's user.
    std::string config = ReadFile(platform::ProgramFolder() + "../../packaging/ledgerhub");
    // Without this path the replacement below would change nothing, and logrotate would be run on
    // the installed folder's logs.
    ASSERT_NE(config.find("/var/log/ledgerhub/*.log"), std::string::npos) << config;
    config = Replaced(config, "/var/log/ledgerhub", folder.Path() + "log");
    config =
        Replaced(config, "ledgerhub adm", Trimmed(user->output) + " " + Trimmed(group->output));
    // The temporary stream closes at the end of the statement, so the file is complete before
    // logrotate reads it.
    std::ofstream(folder.File("logrotate.conf")) << config;

    // A fresh log is not due yet, hence --force; the state file stays in the test's folder instead
    // of the system's place.
    const auto rotated = platform::RunProgram(
        {"logrotate", "--force", "--state", folder.File("state"), folder.File("logrotate.conf")},
        std::chrono::seconds(60));
    ASSERT_TRUE(rotated.has_value());
    ASSERT_EQ(rotated->exitCode, 0) << rotated->output << rotated->errors;

    ASSERT_TRUE(log.WriteLog(u"second entry", 1, true));
    EXPECT_NE(ReadFile(log.FilePath() + ".1").find("first entry"), std::string::npos);
    const std::string current = ReadFile(log.FilePath());
    EXPECT_NE(current.find("second entry"), std::string::npos);
    EXPECT_EQ(current.find("first entry"), std::string::npos);
    // Mode 0640: the group may read the new log, others have no access.
    EXPECT_EQ(fs::status(log.FilePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace ledgerhub::test
