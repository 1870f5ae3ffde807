#include "ledgerhub/platform/PartialFile.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProcessList.h"
#include "ledgerhub/platform/Random.h"

namespace ledgerhub::platform {

namespace {

constexpr std::string_view kMarker = ".partial";
constexpr std::string_view kEnding = ".tmp";
constexpr std::size_t kRandomBytes = 6;

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The writer's process id of a name of our naming; 0 for any other name.
int WriterOf(std::string_view name) {
    if (!name.ends_with(kEnding)) return 0;
    name.remove_suffix(kEnding.size());
    constexpr std::size_t kHexDigits = 2 * kRandomBytes;
    if (name.size() < kHexDigits + 1 || name[name.size() - kHexDigits - 1] != '-') return 0;
    for (const char c : name.substr(name.size() - kHexDigits)) {
        if (!IsLowerHex(c)) return 0;
    }
    name.remove_suffix(kHexDigits + 1);
    const std::size_t marker = name.rfind(kMarker);
    if (marker == std::string_view::npos || marker == 0) return 0;
    const std::string_view digits = name.substr(marker + kMarker.size());
    int process = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), process);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
    return process > 0 ? process : 0;
}

}  // namespace

std::string PartialFileName(const std::string& target) {
    std::array<std::uint8_t, kRandomBytes> bytes{};
    if (!RandomBytes(bytes)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = target + std::string(kMarker) + std::to_string(ThisProcessId()) + "-";
    for (const std::uint8_t byte : bytes) {
        name += kHex[byte >> 4];
        name += kHex[byte & 15];
    }
    return name + std::string(kEnding);
}

int RemoveStalePartialFiles(const std::string& folder) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    for (const std::string& name :
         ListFolder(folder, "*" + std::string(kMarker) + "*" + std::string(kEnding))) {
        const int writer = WriterOf(name);
        if (writer == 0 || IsProcessRunning(writer)) continue;
        const std::string path = prefix + name;
        if (IsPlainFile(path) && RemoveFile(path)) ++removed;
    }
    return removed;
}

}  // namespace ledgerhub::platform
