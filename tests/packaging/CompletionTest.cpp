// The bash completion the package installs for ledgerhubctl, run by bash with bash-completion's
// helpers, against a running console for the backup names. Runs in namespaces of its own, on
// the product's port. Skipped where bash-completion is not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "tests/shell/ProgramCopy.h"

namespace ledgerhub::test {
namespace {

using namespace std::chrono_literals;

constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Loads bash-completion and the completion, then completes the line (its last word, empty after
// a space) as bash does on Tab: the candidates, one a line.
constexpr char kComplete[] = R"(source "$1" && source "$2" || exit 1
COMP_LINE=$3
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_ledgerhubctl ledgerhubctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}")";

TEST(CompletionTest, CompletesCommandsStoresAndTheServersBackupNames) {
    if (!std::filesystem::exists(kBashCompletion))
        GTEST_SKIP() << "bash-completion is not installed";
    CProgramCopy copy;
    std::ofstream(copy.Folder() + "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]\nBackUpFolder=" << copy.Folder()
        << "店铺备份\n";
    const std::string ledgerhubctl = copy.BuiltFile("ledgerhubctl");
    CChildProcess console;
    ASSERT_TRUE(copy.Start(console, copy.Folder() + "errors.txt"));
    ASSERT_TRUE(CProgramCopy::WaitForListening(console))
        << copy.ReadErrors(copy.Folder() + "errors.txt");
    for (const char* name : {"一号", "月末 盘点"}) {
        const auto run = platform::RunProgram({ledgerhubctl, "backup", "real", name}, 600s);
        ASSERT_TRUE(run && run->exitCode == 0) << name << (run ? run->errors : "");
    }

    const std::string completion =
        platform::ProgramFolder() + "../../packaging/completions/ledgerhubctl";
    struct Case {
        const char* line;
        const char* candidates;
    } cases[] = {
        {"ledgerhubctl ",
         "backup\nbackups\nbans\ncheck\nclients\ndelete\ndrill\nkick\nmetrics\nrecover\nrestore\n"
         "schedule\n"
         "status\nversions\nhelp\n"},
        {"ledgerhubctl --t", "--timeout\n--tsv\n"},
        {"ledgerhubctl backups ", "real\ndemo\n我的店铺\n体验店铺\n"},
        {"ledgerhubctl restore real ", "一号\n月末 盘点\n"},
        {"ledgerhubctl --port 15879 drill real 月", "月末 盘点\n"},
        {"ledgerhubctl delete demo ", "\n"},            // the other store has none
        {"ledgerhubctl --port 1 restore real ", "\n"},  // no server there: nothing offered
        {"ledgerhubctl backup real ", "\n"},            // a new backup's name is the operator's
        {"ledgerhubctl schedule set ", "on\noff\n"},
        {"ledgerhubctl help dr", "drill\n"},
    };
    const std::string path = "PATH=" + copy.Folder() + ":/usr/bin:/bin";
    for (const Case& row : cases) {
        const auto run = platform::RunProgram({"env", path, "bash", "-c", kComplete, "complete",
                                               kBashCompletion, completion, row.line},
                                              120s);
        ASSERT_TRUE(run.has_value()) << row.line;
        EXPECT_EQ(run->exitCode, 0) << row.line << run->errors;
        EXPECT_EQ(run->output, row.candidates) << row.line;
    }

    ASSERT_TRUE(console.Terminate());
    EXPECT_EQ(console.Wait(120s), 0);
}

}  // namespace
}  // namespace ledgerhub::test
