/*
 * Names, locks and cleans up files that are written beside their targets. A living writer shows
 * itself only by its flock: Hold takes that lock for a writer and RemoveIfAbandoned takes it for a
 * cleaner, both through OpenPlainFile and LockUnderName, so one excludes the other. A writer
 * creates the file, calls Hold, writes, renames or removes the file and then calls Release.
 * RemoveStalePartialFiles picks candidates by name, but the lock decides which of them go.
 */
#include "ledgerhub/platform/PartialFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/Random.h"

namespace ledgerhub::platform {

namespace {

constexpr std::string_view kPrefix = ".partial-";
constexpr std::string_view kEnding = ".tmp";
constexpr std::size_t kRandomBytes = 8;
// Earlier versions: "<target>.partial<process id>-<12 hex digits>.tmp".
constexpr std::string_view kOldMarker = ".partial";
constexpr std::size_t kOldHexDigits = 12;

bool IsLowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPartialName(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kEnding)) return false;
    // The prefix and the ending cannot overlap within one name, so a name that passed both tests
    // has at least 13 bytes and this length never drops below zero.
    const std::string_view hex =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kEnding.size());
    return hex.size() == 2 * kRandomBytes && IsLowerHex(hex);
}

// Peels the name from the right, since the target's own name may contain the marker too:
// "a.db.partial42-0123456789ab.tmp" loses ".tmp", then the 13 bytes of hyphen and hex digits, and
// the last marker leaves "42". A name with nothing before the marker, or a process id of zeros
// only, is refused.
bool IsOldPartialName(std::string_view name) {
    if (!name.ends_with(kEnding)) return false;
    name.remove_suffix(kEnding.size());
    if (name.size() < kOldHexDigits + 1 || name[name.size() - kOldHexDigits - 1] != '-' ||
        !IsLowerHex(name.substr(name.size() - kOldHexDigits))) {
        return false;
    }
    name.remove_suffix(kOldHexDigits + 1);
    const std::size_t marker = name.rfind(kOldMarker);
    if (marker == std::string_view::npos || marker == 0) return false;
    const std::string_view process = name.substr(marker + kOldMarker.size());
    return IsDigits(process) && process.find_first_not_of('0') != std::string_view::npos;
}

bool IsSameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A plain file's handle, opened without following a link or waiting on a FIFO; -1 otherwise.
int OpenPlainFile(const std::string& path) {
    const int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    // Checks the opened file itself, so a change of the name after the open makes no difference.
    if (handle >= 0 && (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(handle);
        return -1;
    }
    return handle;
}

// Takes the handle's lock, without waiting, and checks that path still names the locked file:
// a cleaner removes a file only while it holds the lock, so a file locked under its name stays.
bool LockUnderName(int handle, const std::string& path) {
    struct stat held {};
    struct stat named {};
    // The lock comes before the comparison: the other way round, a cleaner could remove the file
    // between the two. On false the lock may already be held, so both callers then close the
    // handle.
    return flock(handle, LOCK_EX | LOCK_NB) == 0 && fstat(handle, &held) == 0 &&
           lstat(path.c_str(), &named) == 0 && IsSameFile(held, named);
}

}  // namespace

std::string PartialFileName(const std::string& target) {
    std::array<std::uint8_t, kRandomBytes> bytes{};
    if (!RandomBytes(bytes)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = FolderOf(target) + "/" + std::string(kPrefix);
    for (const std::uint8_t byte : bytes) {
        name += kHex[byte >> 4];
        name += kHex[byte & 15];
    }
    return name + std::string(kEnding);
}

CPartialFile::~CPartialFile() { Release(); }

bool CPartialFile::Hold(const std::string& path) {
    Release();
    const int handle = OpenPlainFile(path);
    if (handle < 0) return false;
    if (!LockUnderName(handle, path)) {
        close(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

void CPartialFile::Release() {
    if (m_handle >= 0) close(m_handle);
    m_handle = -1;
}

bool RemoveIfAbandoned(const std::string& path) {
    // Only a plain file is opened: opening a device may act on it.
    if (!IsPlainFile(path)) return false;
    const int handle = OpenPlainFile(path);
    if (handle < 0) return false;
    // The name goes while the lock is still held, so a writer whose Hold comes next meets either a
    // taken lock or a missing name and gives up.
    const bool removed = LockUnderName(handle, path) && unlink(path.c_str()) == 0;
    close(handle);
    return removed;
}

int RemoveStalePartialFiles(const std::string& folder) {
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    std::string pattern = "*";
    pattern.append(kOldMarker).append("*").append(kEnding);
    for (const std::string& name : ListFolder(folder, pattern)) {
        if ((IsPartialName(name) || IsOldPartialName(name)) && RemoveIfAbandoned(prefix + name)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace ledgerhub::platform
