/*
 * Syncs one file on a background thread. Start opens a second handle and launches Run, which
 * sleeps on m_wake until Request or the destructor sets a flag under m_mutex. Requests are not
 * counted: several made during one sync lead to one more.
 */
#include "provider/WriteBehind.h"

namespace ledgerhub::provider {

std::unique_ptr<CWriteBehind> CWriteBehind::Start(sqlite3_vfs* vfs, const std::string& vfsName) {
    std::unique_ptr<CWriteBehind> writeBehind(new CWriteBehind);
    writeBehind->m_storage =
        std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(writeBehind->m_storage.get());
    int outFlags = 0;
    if (vfs->xOpen(vfs, vfsName.c_str(), file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_JOURNAL,
                   &outFlags) != SQLITE_OK) {
        if (file->pMethods != nullptr) file->pMethods->xClose(file);
        return nullptr;
    }
    // Set before the thread starts, because Run uses m_file without a lock.
    writeBehind->m_file = file;
    writeBehind->m_thread = std::thread(&CWriteBehind::Run, writeBehind.get());
    return writeBehind;
}

CWriteBehind::~CWriteBehind() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    m_file->pMethods->xClose(m_file);
}

void CWriteBehind::Request() {
    {
        std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

void CWriteBehind::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        // Stopping wins over a pending request, which is then dropped.
        if (m_stopping) return;
        // Cleared before the sync, so a request arriving during it causes another round.
        m_requested = false;
        // Request must not wait for the disk, so the mutex is free during the sync.
        lock.unlock();
        // Errors show in the writer's own final flush.
        m_file->pMethods->xSync(m_file, SQLITE_SYNC_NORMAL);
        lock.lock();
    }
}

}  // namespace ledgerhub::provider
