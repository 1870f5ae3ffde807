// The desktop autostart entry that a program folder writes for itself: it names the folder the
// script runs from, wherever the folder was copied, quoted as the desktop entry format wants.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/support/TempFolder.h"

namespace ledgerhub::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The value of the entry's key, empty when the key is missing.
std::string Value(const std::string& entry, const std::string& key) {
    const std::size_t at = entry.find('\n' + key + '=');
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size() + 2;
    return entry.substr(start, entry.find('\n', start) - start);
}

TEST(AutostartTest, ACopiedProgramFolderStartsItsOwnConsole) {
    struct Case {
        const char* folder;
        const char* exec;  // after the copy's path
        const char* tryExec;
    } cases[] = {
        {"store", "store/ledgerhub\"", "store/ledgerhub"},
        {"店铺 2", "店铺 2/ledgerhub\"", "店铺 2/ledgerhub"},
        // Exec's quoting escapes " ` $ \ and doubles %; every value then escapes \.
        {"a\"b`c$d%e\\f", "a\\\\\"b\\\\`c\\\\$d%%e\\\\\\\\f/ledgerhub\"",
         "a\"b`c$d%e\\\\f/ledgerhub"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.folder);
        CTempFolder copy;
        const std::string folder = copy.Path() + row.folder;
        fs::create_directories(folder);
        fs::copy_file(platform::ProgramFolder() + "../../bin/ledgerhub-autostart",
                      folder + "/ledgerhub-autostart");
        const auto run = platform::RunProgram(
            {"env", "XDG_CONFIG_HOME=" + copy.Path() + "config", folder + "/ledgerhub-autostart"},
            60s);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exitCode, 0) << run->errors;

        std::ifstream file(copy.Path() + "config/autostart/ledgerhub-console.desktop");
        const std::string entry{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
        EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
        EXPECT_EQ(Value(entry, "Exec"), '"' + copy.Path() + row.exec);
        EXPECT_EQ(Value(entry, "TryExec"), copy.Path() + row.tryExec);
        EXPECT_EQ(Value(entry, "Type"), "Application");
    }
}

}  // namespace
}  // namespace ledgerhub::test
