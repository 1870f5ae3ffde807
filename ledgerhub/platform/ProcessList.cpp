#include "ledgerhub/platform/ProcessList.h"

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/Text.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

namespace ledgerhub::platform {

namespace {

// The kernel truncates the names it keeps to this many bytes.
constexpr std::size_t kKernelNameBytes = 15;
// A stat line is a few hundred bytes.
constexpr std::size_t kStatBytes = 4096;

bool IsPid(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
    return true;
}

// "pid (name) state ...": the name may hold blanks and parentheses, so it ends at the last ')'.
bool ReadNameAndState(const std::string& pid, std::string& name, char& state) {
    // A process may end while its file is read; a stream would throw on that read error.
    const auto contents = ReadWholeFile("/proc/" + pid + "/stat", kStatBytes);
    if (!contents) return false;
    const std::string& stat = *contents;
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= stat.size())
        return false;
    name = stat.substr(open + 1, close - open - 1);
    state = stat[close + 2];
    return true;
}

}  // namespace

int CountProcesses(std::string_view fileName) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    const std::string_view wanted = fileName.substr(0, kKernelNameBytes);
    int count = 0;
    while (const dirent* entry = readdir(proc)) {
        if (!IsPid(entry->d_name)) continue;
        std::string name;
        char state = 0;
        // A process may end between the listing and the read.
        if (!ReadNameAndState(entry->d_name, name, state)) continue;
        if (state == 'Z' || state == 'X') continue;
        if (EqualsIgnoringAsciiCase(name, wanted)) ++count;
    }
    closedir(proc);
    return count;
}

int ThisProcessId() { return static_cast<int>(getpid()); }

bool IsProcessRunning(int processId) {
    if (processId <= 0) return false;
    // Signal 0 only checks; EPERM means the process exists but belongs to another user.
    return kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

}  // namespace ledgerhub::platform
