#pragma once
// A new file that appears under its name only when it is complete and on disk: it is written as
// a temporary file beside the target, flushed with its folder, then moved into place. Abandoned
// (destroyed unpublished), it leaves nothing behind; killed, it leaves a file that cleaners know
// for a leftover (PartialFile.h). All file access goes through SQLite's VFS, which knows the
// locks SQLite holds on files in this process; the one handle outside it, the writer's lock, is
// closed only once the file is in place or deleted, after the caller has closed any database
// opened on the temporary path. Used by one thread at a time.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ledgerhub/platform/PartialFile.h"
#include "provider/WriteBehind.h"

namespace ledgerhub::provider {

// SQLite's unix VFS moves at most 128 KiB - 1 bytes per call.
inline constexpr std::size_t kDurableWriteBytes = std::size_t{124} << 10;
// A large file is flushed behind the writer in steps of this size.
inline constexpr std::size_t kWriteBehindBytes = std::size_t{32} << 20;

enum class FileAccess {
    Default,    // as the VFS makes files (the umask's)
    OwnerOnly,  // database files: they hold the catalogue's password hashes and the store's data
};

class CDurableFile {
public:
    CDurableFile(std::string target, FileAccess access);
    ~CDurableFile();
    CDurableFile(const CDurableFile&) = delete;
    CDurableFile& operator=(const CDurableFile&) = delete;

    // Creates the temporary file; false when the folder is missing or not writable.
    bool Create();
    // At most kDurableWriteBytes per call: SQLite's VFS takes no more at once.
    bool Write(std::span<const std::uint8_t> data, std::int64_t offset);
    // Flushes and closes the temporary file, which may then be changed by name.
    bool Seal();
    // Moves the sealed file into place and flushes the folder. Without replaceExisting an
    // existing target is refused and left alone; with it, the file it replaces is freed later
    // (DeferredRemoval.h).
    bool Publish(bool replaceExisting);

    const std::string& TemporaryPath() const { return m_temporary; }
    const std::string& Target() const { return m_target; }

private:
    void CloseFile();

    std::string m_target;
    std::string m_temporary;
    FileAccess m_access;
    std::string m_vfsName;  // the VFS keeps a pointer to it while the file is open
    sqlite3_vfs* m_vfs = nullptr;
    std::unique_ptr<std::uint8_t[]> m_fileStorage;
    sqlite3_file* m_file = nullptr;  // open temporary file, inside m_fileStorage
    bool m_created = false;          // the temporary file exists on disk
    std::size_t m_unflushed = 0;     // bytes written since the last write-behind request
    std::unique_ptr<CWriteBehind> m_writeBehind;
    // Until the file is in place or deleted: cleaners leave it alone while this is held. A member,
    // so it is released only after the destructor's body has deleted the file.
    platform::CPartialFile m_partial;
};

// Makes the folder's entries (names created, renamed or removed) durable.
bool SyncFolder(const std::string& folder);

}  // namespace ledgerhub::provider
