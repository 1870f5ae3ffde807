/*
 * Runs cpack on this build's own configuration and finds the two packages in the output folder. It
 * returns at the first obstacle, keeping a tool that is not installed apart from a failed build,
 * so that a test can skip for the one and fail for the other.
 */
#include "tests/packaging/BuiltPackage.h"

#include <chrono>
#include <filesystem>

#include "ledgerhub/platform/Process.h"
#include "ledgerhub/platform/ProgramFolder.h"

namespace ledgerhub::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

BuiltPackage BuildPackage(const std::string& folder) {
    BuiltPackage built;
    for (const char* tool : {"cpack", "dpkg-shlibdeps", "objcopy"}) {
        const auto found =
            platform::RunProgram({"sh", "-c", std::string("command -v ") + tool}, 60s);
        if (!found || found->exitCode != 0) {
            built.missing = tool;
            return built;
        }
    }
    const std::string build = platform::ProgramFolder() + "../../";
    const auto cpack = platform::RunProgram(
        {"cpack", "--config", build + "CPackConfig.cmake", "-B", folder}, 300s);
    if (!cpack || cpack->exitCode != 0) {
        built.failure = "cpack failed:\n" + (cpack ? cpack->output + cpack->errors : "no end");
        return built;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The extension includes its dot and is compared whole, so a .ddeb file is not taken for
        // the .deb.
        if (entry.path().extension() == ".deb") built.deb = entry.path().string();
        if (entry.path().extension() == ".ddeb") built.debugDeb = entry.path().string();
    }
    if (built.deb.empty() || built.debugDeb.empty())
        built.failure = "cpack made no .deb and .ddeb:\n" + cpack->output;
    return built;
}

}  // namespace ledgerhub::test
