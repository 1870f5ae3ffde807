#pragma once
// Files written beside their targets until they are complete, and the leftovers of writers that
// were killed. A writer holds a lock (flock) on its file from just after creating it until the
// file is renamed into place or removed; a file of that naming whose lock nobody holds is a
// leftover. No process id or name can say so: both are reused (a console in a container is
// process 1 every time), while a lock ends with the last holder of the open file.
// The functions are safe to call from any thread; a CPartialFile is used by one thread.

#include <string>

namespace ledgerhub::platform {

// A new name in the target's folder, as short whatever the target's length, so every target
// that fits the file system has one: "<folder>/.partial-<16 hex digits>.tmp". Empty when the
// kernel's random generator cannot be read.
std::string PartialFileName(const std::string& target);

// The lock its writer holds on a file being written.
class CPartialFile {
public:
    CPartialFile() = default;
    ~CPartialFile();
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    // Takes the lock on the file the caller has just created at path. False when it cannot, or
    // when path no longer names that file: a cleaner took it for a leftover in the moment
    // between its creation and the lock, and the writer must give up.
    bool Hold(const std::string& path);
    // Once the file is renamed into place or removed, and at once: closing the lock's handle
    // drops the fcntl locks this process holds on the file, such as SQLite's.
    void Release();

private:
    int m_handle = -1;
};

// Removes a plain file (not a link, folder or FIFO; those are never opened) whose lock nobody
// holds, while holding that lock itself. For a folder where this process has no file of the
// naming open as a SQLite database: closing the handle would drop SQLite's fcntl locks.
bool RemoveIfAbandoned(const std::string& path);

// RemoveIfAbandoned for the files of the folder of that naming, and of the naming of earlier
// versions ("<target>.partial<process id>-<12 hex digits>.tmp"). Returns how many were removed.
int RemoveStalePartialFiles(const std::string& folder);

}  // namespace ledgerhub::platform
