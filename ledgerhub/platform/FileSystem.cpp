#include "ledgerhub/platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <string_view>

#include "ledgerhub/platform/Clock.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/PartialFile.h"
#include "ledgerhub/platform/Text.h"

namespace ledgerhub::platform {

namespace {

// ReplaceFileAtomically's temporary: "<folder>/.replace-<hash of the target's name>-" and six
// letters or digits from mkostemp, as short whatever the target's length. The hash only tells
// whose leftover a file is; whether it is one, its lock tells (see PartialFile.h), so two
// targets of the same hash can never lose a file being written.
constexpr char kReplacementPrefix[] = ".replace-";
// Earlier versions: "<target>.tmp-" and six letters or digits.
constexpr char kOldReplacementSuffix[] = ".tmp-";
constexpr std::size_t kReplacementUniqueChars = 6;

// FNV-1a: the same in every version and process, unlike std::hash.
std::string NameHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211u;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = text.size(); i-- > 0; hash >>= 4) text[i] = kHex[hash & 15];
    return text;
}

std::string ReplacementStem(const std::string& target) {
    return kReplacementPrefix + NameHash(target) + "-";
}

// A name of ReplaceFileAtomically's temporaries without its unique characters; empty otherwise.
std::string StemOf(const std::string& name) {
    if (name.size() <= kReplacementUniqueChars) return {};
    const std::size_t stem = name.size() - kReplacementUniqueChars;
    const bool unique =
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem), name.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    return unique ? name.substr(0, stem) : std::string();
}

bool IsReplacementStem(std::string_view stem) {
    constexpr std::size_t kPrefixSize = sizeof kReplacementPrefix - 1;
    constexpr std::size_t kHashDigits = 16;
    if (stem.starts_with(kReplacementPrefix) && stem.size() == kPrefixSize + kHashDigits + 1 &&
        stem.ends_with('-')) {
        const std::string_view hash = stem.substr(kPrefixSize, kHashDigits);
        return std::all_of(hash.begin(), hash.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    }
    return stem.size() > sizeof kOldReplacementSuffix - 1 && stem.ends_with(kOldReplacementSuffix);
}

// Removes the abandoned temporaries of the folder whose stem `wanted` accepts.
template <typename Wanted>
int RemoveReplacementsIn(const std::string& folder, Wanted wanted) {
    int removed = 0;
    for (const std::string& name : ListFolder(folder, "*")) {
        const std::string stem = StemOf(name);
        if (IsReplacementStem(stem) && wanted(stem) && RemoveIfAbandoned(folder + "/" + name)) {
            ++removed;
        }
    }
    return removed;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Mount points in /proc/self/mountinfo escape blanks and backslashes as octal.
std::string DecodeMountPath(const std::string& field) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsPlainFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

std::int64_t DateOf(const struct statx& info) {
    const auto fileTime = [](const statx_timestamp& stamp) {
        return UnixToFileTime(stamp.tv_sec, stamp.tv_nsec);
    };
    const std::int64_t changed = fileTime(info.stx_mtime);
    if (!(info.stx_mask & STATX_BTIME)) return changed;
    return std::min(fileTime(info.stx_btime), changed);
}

}  // namespace

std::optional<std::int64_t> FileCreationTime(const std::string& path) {
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
        return std::nullopt;
    return DateOf(info);
}

bool CreateFolder(const std::string& path, unsigned mode) {
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    return IsDirectory(path);
}

bool SetOwnerOnly(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    const mode_t ownerBits = S_ISDIR(info.st_mode) ? 0700 : 0600;
    return chmod(path.c_str(), ownerBits) == 0;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

RemoveResult TryRemoveFile(const std::string& path) {
    if (unlink(path.c_str()) == 0) return RemoveResult::Removed;
    switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return RemoveResult::NotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return RemoveResult::AccessDenied;
        default:
            return RemoveResult::Failed;
    }
}

bool IsOwnedByThisUser(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && info.st_uid == geteuid();
}

std::optional<std::string> TrustedLinkTarget(const std::string& path) {
    // The owner checked and the target read on one opened link: a link put in its place between
    // the two is never read.
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string target(PATH_MAX, '\0');
    ssize_t length = -1;
    if (fstatat(fd, "", &info, AT_EMPTY_PATH) == 0 && S_ISLNK(info.st_mode) &&
        (info.st_uid == 0 || info.st_uid == geteuid())) {
        length = readlinkat(fd, "", target.data(), target.size());
    }
    close(fd);
    // A target that fills the whole buffer may have been cut.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::optional<FileOwner> OwnerOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileOwner{info.st_uid, info.st_gid};
}

bool GiveTo(const std::string& path, const FileOwner& owner) {
    return lchown(path.c_str(), owner.user, owner.group) == 0;
}

std::optional<unsigned> FileMode(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<unsigned>(info.st_mode & 07777);
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern) {
    // The folder's own order follows hashes of the names; the system's listings follow what
    // NTFS gives, name order without regard to case, and stay the same from call to call.
    std::vector<std::pair<std::u16string, std::string>> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return {};
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            found.emplace_back(Utf8ToWide(name), std::move(name));
    }
    closedir(dir);
    // Names that only Linux tells apart ("a" and "A") keep an order too: by their bytes.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int order = CompareUpperCased(a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& [wide, name] : found) names.push_back(std::move(name));
    return names;
}

namespace {

// Reads until the end of the file or `limit` bytes; closes fd.
std::optional<std::string> ReadAndClose(int fd, std::size_t limit) {
    std::string contents;
    char buffer[65536];
    while (contents.size() < limit) {
        const std::size_t want = std::min(sizeof(buffer), limit - contents.size());
        const ssize_t got = read(fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return contents;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return ReadAndClose(fd, maxBytes);
}

namespace {

// Files that anyone with access to a folder may put there are opened without waiting and
// without following a link: a FIFO would block the read until a writer comes, a device would
// never end, and neither is a file the system wrote. The type is checked on what was opened.
int OpenPlainFile(const std::string& path, struct statx& info) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return -1;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_BTIME | STATX_MTIME | STATX_SIZE, &info) !=
            0 ||
        !S_ISREG(info.stx_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<std::string> ReadPlainFile(const std::string& path, std::size_t maxBytes) {
    struct statx info {};
    const int fd = OpenPlainFile(path, info);
    if (fd < 0) return std::nullopt;
    return ReadAndClose(fd, maxBytes);
}

std::optional<TimedContents> ReadFileWithCreationTime(const std::string& path,
                                                      std::size_t maxBytes) {
    struct statx info {};
    const int fd = OpenPlainFile(path, info);
    if (fd < 0) return std::nullopt;
    const std::int64_t created = DateOf(info);
    // The size known, a small file takes one read and no second one to find its end.
    auto contents = ReadAndClose(fd, std::min<std::uint64_t>(maxBytes, info.stx_size));
    if (!contents) return std::nullopt;
    return TimedContents{std::move(*contents), created};
}

namespace {

bool Replace(const std::string& path, std::span<const std::uint8_t> contents, unsigned mode,
             const std::optional<FileOwner>& owner) {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string temporary =
        FolderOf(path) + "/" + ReplacementStem(name) + std::string(kReplacementUniqueChars, 'X');
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    CPartialFile partial;
    // The owner is given before the contents go in, and a file that cannot have it never
    // replaces the old one: a reader the old file served would lose it.
    const bool written = partial.Hold(temporary) &&
                         (!owner || fchown(fd, owner->user, owner->group) == 0) &&
                         fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
                         WriteAll(fd, contents.data(), contents.size()) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    partial.Release();
    // The rename itself must survive a crash too.
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::span<const std::uint8_t> contents,
                           unsigned mode) {
    return Replace(path, contents, mode, std::nullopt);
}

bool ReplaceFileKeepingOwner(const std::string& path, std::span<const std::uint8_t> contents,
                             unsigned newFileMode) {
    struct stat old {};
    // Only a regular file at the name itself has an owner to keep; a link is replaced.
    if (lstat(path.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return Replace(path, contents, newFileMode, std::nullopt);
    const bool same = old.st_uid == geteuid() && old.st_gid == getegid();
    return Replace(path, contents, old.st_mode & 0770,
                   same ? std::nullopt : std::optional<FileOwner>({old.st_uid, old.st_gid}));
}

int RemoveReplacementLeftovers(const std::string& path) {
    const std::string target = path.substr(path.rfind('/') + 1);
    return RemoveReplacementsIn(FolderOf(path), [&target](const std::string& stem) {
        return stem == ReplacementStem(target) || stem == target + kOldReplacementSuffix;
    });
}

int RemoveReplacementLeftoversIn(const std::string& folder) {
    return RemoveReplacementsIn(folder, [](const std::string&) { return true; });
}

namespace {

// Enough for the mount table of a machine with thousands of mounts.
constexpr std::size_t kMaxMountInfoBytes = 16 << 20;

// The fields of one /proc/self/mountinfo line that tell a drive:
// id parent major:minor root mount-point options [optional...] - type source super-options
struct MountEntry {
    std::string device;  // major:minor
    std::string root;
    std::string mountPoint;
    std::string options;
    std::string source;
    std::string superOptions;
};

std::optional<MountEntry> ParseMountLine(const std::string& line) {
    const std::size_t separator = line.find(" - ");
    if (separator == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(0, separator));
    std::istringstream fsFields(line.substr(separator + 3));
    MountEntry entry;
    std::string id, parent, type;
    if (!(fields >> id >> parent >> entry.device >> entry.root >> entry.mountPoint >>
          entry.options) ||
        !(fsFields >> type >> entry.source >> entry.superOptions))
        return std::nullopt;
    entry.mountPoint = DecodeMountPath(entry.mountPoint);
    entry.source = DecodeMountPath(entry.source);
    return entry;
}

bool HasOption(const std::string& options, std::string_view wanted) {
    std::istringstream list(options);
    for (std::string option; std::getline(list, option, ',');) {
        if (option == wanted) return true;
    }
    return false;
}

// The first line of a small sysfs file.
std::string SysValue(const std::string& path) {
    const std::string text = ReadWholeFile(path, 64).value_or("");
    return text.substr(0, text.find('\n'));
}

// Whether the disk of a device is removable: the disk in the /sys/block tree whose own "dev" or
// whose partition's "dev" holds the device's major:minor or, for file systems that show a number
// of their own (btrfs), whose name or partition's name is the source's.
bool IsOnRemovableDisk(const std::string& sysBlock, const MountEntry& entry) {
    const std::string sourceName = entry.source.substr(entry.source.rfind('/') + 1);
    const auto isDevice = [&](const std::string& folder, const std::string& name) {
        return name == sourceName || SysValue(folder + "/dev") == entry.device;
    };
    for (const std::string& disk : ListFolder(sysBlock, "*")) {
        const std::string diskFolder = sysBlock + "/" + disk;
        bool found = isDevice(diskFolder, disk);
        for (const std::string& part : ListFolder(diskFolder, disk + "*")) {
            if (found) break;
            found = isDevice(diskFolder + "/" + part, part);
        }
        if (found) return SysValue(diskFolder + "/removable") == "1";
    }
    return false;
}

}  // namespace

std::vector<std::string> FixedDrivesOf(std::string_view mountInfo, const std::string& sysBlock) {
    std::vector<std::string> drives;
    std::istringstream lines{std::string(mountInfo)};
    for (std::string line; std::getline(lines, line);) {
        const auto entry = ParseMountLine(line);
        // Block-device file systems have their device under /dev; proc, tmpfs, overlays and
        // network shares do not. A bind mount of a sub-tree is a view of another drive.
        if (!entry || entry->root != "/" || entry->source.rfind("/dev/", 0) != 0) continue;
        // The boot partitions hold the system's start, not data, and are often small.
        const std::string& path = entry->mountPoint;
        if (path == "/boot" || path.rfind("/boot/", 0) == 0) continue;
        if (HasOption(entry->options, "ro") || HasOption(entry->superOptions, "ro")) continue;
        // A stick or card may be gone when the next backup runs.
        if (IsOnRemovableDisk(sysBlock, *entry)) continue;
        if (std::find(drives.begin(), drives.end(), path) == drives.end()) drives.push_back(path);
    }
    std::sort(drives.begin(), drives.end());
    return drives;
}

std::vector<std::string> FixedDrives() {
    return FixedDrivesOf(ReadWholeFile("/proc/self/mountinfo", kMaxMountInfoBytes).value_or(""),
                         "/sys/block");
}

std::string SystemDrive() {
    std::string best;
    for (const auto& drive : FixedDrives()) {
        const std::string prefix = drive == "/" ? "/" : drive + "/";
        if (std::string("/usr/").rfind(prefix, 0) == 0 && drive.size() >= best.size()) best = drive;
    }
    return best;
}

std::optional<std::uint64_t> FreeBytes(const std::string& path) {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace ledgerhub::platform
