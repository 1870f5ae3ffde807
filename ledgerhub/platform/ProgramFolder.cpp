/*
 * Finds the folder of the running program or of a loaded module by asking the system for the
 * file's path and cutting off its last part; a failed lookup gives an empty string.
 */
#include "ledgerhub/platform/ProgramFolder.h"

#include "ledgerhub/platform/FileSystem.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace ledgerhub::platform {

namespace {

// Both paths come absolute from the kernel.
std::string WithTrailingSlash(const std::string& folder) {
    return folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no ending zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    return WithTrailingSlash(FolderOf(std::string(path, static_cast<std::size_t>(length))));
}

std::string ModuleFolder(const void* addressInModule) {
    Dl_info info{};
    if (dladdr(addressInModule, &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return {};
    return WithTrailingSlash(FolderOf(resolved));
}

}  // namespace ledgerhub::platform
