#include "provider/DurableFile.h"

#include <filesystem>
#include <system_error>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"
#include "provider/DeferredRemoval.h"

namespace ledgerhub::provider {

namespace {

// VFS names are handed over as SQLite hands its own: zero-padded past the end.
std::string VfsName(const std::string& path) { return path + std::string(4, '\0'); }

// Opens a new file through the VFS as a journal: its first sync also flushes the folder.
sqlite3_file* OpenNew(sqlite3_vfs* vfs, const std::string& vfsName, std::uint8_t* storage) {
    auto* file = reinterpret_cast<sqlite3_file*>(storage);
    int outFlags = 0;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                      SQLITE_OPEN_MAIN_JOURNAL;
    const int rc = vfs->xOpen(vfs, vfsName.c_str(), file, flags, &outFlags);
    if (rc != SQLITE_OK) {
        if (file->pMethods != nullptr) file->pMethods->xClose(file);
        return nullptr;
    }
    return file;
}

}  // namespace

bool SyncFolder(const std::string& folder) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr) return false;
    // Removing a file with the VFS's folder sync flushes every entry change made before it.
    const std::string name = platform::PartialFileName(folder + "/");
    if (name.empty()) return false;
    const std::string marker = VfsName(name);
    auto storage = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(vfs->szOsFile));
    sqlite3_file* file = OpenNew(vfs, marker, storage.get());
    if (file == nullptr) return false;
    file->pMethods->xClose(file);
    // Held, the marker is no cleaner's; should a cleaner take it first, the delete fails and
    // so does the flush.
    platform::CPartialFile partial;
    partial.Hold(name);
    return vfs->xDelete(vfs, marker.c_str(), 1) == SQLITE_OK;
}

CDurableFile::CDurableFile(std::string target, FileAccess access)
    : m_target(std::move(target)),
      // Ends in ".tmp" with no '-' after its last '.', so SQLite's VFS does not take it for a
      // journal of some database whose permissions it should copy. Its length is fixed, so any
      // target the file system takes has one.
      m_temporary(platform::PartialFileName(m_target)),
      m_access(access) {}

CDurableFile::~CDurableFile() {
    m_writeBehind.reset();
    CloseFile();
    if (m_created) m_vfs->xDelete(m_vfs, m_vfsName.c_str(), 0);
}

void CDurableFile::CloseFile() {
    if (m_file != nullptr) m_file->pMethods->xClose(m_file);
    m_file = nullptr;
}

bool CDurableFile::Create() {
    m_vfs = sqlite3_vfs_find(nullptr);
    if (m_vfs == nullptr || m_created || m_temporary.empty()) return false;
    m_fileStorage = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(m_vfs->szOsFile));
    m_vfsName = VfsName(m_temporary);
    m_file = OpenNew(m_vfs, m_vfsName, m_fileStorage.get());
    m_created = m_file != nullptr;
    if (!m_created || !m_partial.Hold(m_temporary)) return false;
    if (m_access == FileAccess::OwnerOnly) {
        // Before anything is written: the VFS makes new files readable by everyone.
        std::error_code error;
        std::filesystem::permissions(
            m_temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            error);
        if (error) return false;
    }
    return true;
}

bool CDurableFile::Write(std::span<const std::uint8_t> data, std::int64_t offset) {
    if (m_file == nullptr || data.size() > kDurableWriteBytes) return false;
    if (m_file->pMethods->xWrite(m_file, data.data(), static_cast<int>(data.size()), offset) !=
        SQLITE_OK) {
        return false;
    }
    m_unflushed += data.size();
    if (m_unflushed >= kWriteBehindBytes) {
        m_unflushed = 0;
        if (!m_writeBehind) m_writeBehind = CWriteBehind::Start(m_vfs, m_vfsName);
        if (m_writeBehind) m_writeBehind->Request();
    }
    return true;
}

bool CDurableFile::Seal() {
    if (m_file == nullptr) return false;
    m_writeBehind.reset();
    const bool synced = m_file->pMethods->xSync(m_file, SQLITE_SYNC_FULL) == SQLITE_OK;
    CloseFile();
    return synced;
}

bool CDurableFile::Publish(bool replaceExisting) {
    if (!m_created || m_file != nullptr) return false;
    std::error_code error;
    if (!replaceExisting) {
        // A hard link never replaces: an existing target, even one made a moment ago, stays.
        std::filesystem::create_hard_link(m_temporary, m_target, error);
        if (!error) {
            m_created = false;
            const bool deleted = m_vfs->xDelete(m_vfs, m_vfsName.c_str(), 1) == SQLITE_OK;
            m_partial.Release();
            return deleted;
        }
        if (error == std::errc::file_exists) return false;
        // File systems without hard links (FAT) fall back to a checked rename.
        if (std::filesystem::exists(m_target, error) || error) return false;
    }
    if (!ReplaceFreeingLater(m_temporary, m_target)) return false;
    m_created = false;
    m_partial.Release();
    return SyncFolder(platform::FolderOf(m_target));
}

}  // namespace ledgerhub::provider
