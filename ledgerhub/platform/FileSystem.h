#pragma once
// Files, folders and drives. Paths are UTF-8 with '/' as the separator.
// Every function is safe to call from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ledgerhub::platform {

// The folder part of a path, without a trailing '/': "/" for an entry of the root, "." for a
// bare name.
std::string FolderOf(const std::string& path);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// A regular file itself, not a link to one.
bool IsPlainFile(const std::string& path);

// A backup file's date as a Windows file time (100 ns units since 1601, UTC): the earlier of its
// birth (where the file system keeps one) and its last change. Backups are never changed once
// written, and a copy (cp -a, rsync -t, the mirror's) is born anew but keeps the change time, so
// a copied backup keeps the date of the original. Every date of a backup goes by this one rule.
std::optional<std::int64_t> FileCreationTime(const std::string& path);

// Creates one folder level (parents are not created) with the mode (less the umask); true when
// it exists afterwards. A folder that exists keeps its permissions.
bool CreateFolder(const std::string& path, unsigned mode = 0755);

// Linux has no hidden attribute: owner-only access stands for it.
bool SetOwnerOnly(const std::string& path);

bool RemoveFile(const std::string& path);

enum class RemoveResult { Removed, NotFound, AccessDenied, Failed };
// Removes a file and says why it stays when it does. A folder cannot be removed this way and
// counts as access denied, as it does on Windows.
RemoveResult TryRemoveFile(const std::string& path);

// True when the path itself (a link is not followed) belongs to the user this process runs as.
bool IsOwnedByThisUser(const std::string& path);

// The target, as the link holds it, of a symbolic link that root or the user this process runs as
// owns; nullopt for anything else, a link of another user included. Only root changes a link's
// owner, so such a link was made by root or by this user, and following it lets nobody else
// redirect this process's writes.
std::optional<std::string> TrustedLinkTarget(const std::string& path);

struct FileOwner {
    unsigned user = 0;
    unsigned group = 0;
};
// The owner of the path itself (a link is not followed); nullopt when it does not exist.
std::optional<FileOwner> OwnerOf(const std::string& path);
// Gives the path itself to the owner; only root can give a file away.
bool GiveTo(const std::string& path, const FileOwner& owner);

// Access bits (e.g. 0644); nullopt when the path does not exist.
std::optional<unsigned> FileMode(const std::string& path);

// Names (not paths) of the entries of a folder that match a shell wildcard ("自动备份-*.bak"),
// in the order NTFS lists them (CompareUpperCased of their UTF-16 forms; names equal that way by
// their bytes); empty when the folder cannot be read.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& pattern);

// Whole contents, at most maxBytes; nullopt when the file cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes);

// The same for a regular file only, opened without waiting and without following a link:
// nullopt at once for a FIFO, a device, a folder or a link, whatever it points to. For files in
// folders that others can write to.
std::optional<std::string> ReadPlainFile(const std::string& path, std::size_t maxBytes);

struct TimedContents {
    std::string bytes;         // at most the maxBytes asked for
    std::int64_t created = 0;  // as FileCreationTime gives it
};

// A small regular file's contents (up to its size when read) and creation time, from one open:
// for listings of many small files. Opened as ReadPlainFile opens it.
std::optional<TimedContents> ReadFileWithCreationTime(const std::string& path,
                                                      std::size_t maxBytes);

// Writes a temporary file beside the target, flushes it to disk and renames it over the target,
// so the target is either the old file or the whole new one. mode is the new file's access. The
// temporary's name is short whatever the target's, and held while it is written (PartialFile.h).
bool ReplaceFileAtomically(const std::string& path, std::span<const std::uint8_t> contents,
                           unsigned mode = 0644);
// The same for a file that holds a secret: a regular file already at the path keeps its owner,
// group and their access bits (a service's file that root replaces stays the service's), but
// never others' access; newFileMode is for a file that is new. Fails, leaving the old file, when
// the owner cannot be given (only root gives files away).
bool ReplaceFileKeepingOwner(const std::string& path, std::span<const std::uint8_t> contents,
                             unsigned newFileMode);
// Removes the temporary files that ReplaceFileAtomically left beside the path when its process
// was killed meanwhile; one still being written is held and stays. Returns how many.
int RemoveReplacementLeftovers(const std::string& path);
// The same for every file of the folder.
int RemoveReplacementLeftoversIn(const std::string& folder);

// The fixed drives: mount points of local, writable block-device file systems, in mount-point
// order, without removable devices and without /boot and what lies below it. mountInfo: the
// text of /proc/self/mountinfo; sysBlock: the folder that /sys/block is.
std::vector<std::string> FixedDrivesOf(std::string_view mountInfo, const std::string& sysBlock);
// Those of this machine.
std::vector<std::string> FixedDrives();
// The fixed drive that holds /usr.
std::string SystemDrive();
// Bytes free to the caller on the file system that holds the path.
std::optional<std::uint64_t> FreeBytes(const std::string& path);

}  // namespace ledgerhub::platform
