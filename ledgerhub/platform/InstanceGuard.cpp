/*
 * Keeps one holder per name and session folder through an exclusive flock that lives as long as an
 * open descriptor. Create finds the folder, opens the lock file there and tries the lock without
 * waiting; m_handle takes the descriptor only on success. Close releases the lock by closing the
 * descriptor, and the file stays on disk.
 */
#include "ledgerhub/platform/InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ledgerhub::platform {

namespace {

// A folder that only this user can write to, so nobody else can plant or hold the lock file.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    // lstat does not follow a link, so a link fails S_ISDIR. 022 is write access for group and
    // others: 0755 passes, 0775 does not.
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 022) == 0;
}

}  // namespace

CInstanceGuard::~CInstanceGuard() { Close(); }

std::string CInstanceGuard::SessionFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string folder(runtime);
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    const std::string folder = "/tmp/ledgerhub-" + std::to_string(getuid());
    // A folder that already exists may be anyone's, so EEXIST only leads on to the ownership
    // check.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsPrivateFolder(folder) ? folder + "/" : std::string();
}

InstanceGuardResult CInstanceGuard::Create(std::string_view name) {
    // A lock still held here would conflict with a new open of the same file, even within one
    // process.
    Close();
    const std::string folder = SessionFolder();
    if (folder.empty()) return InstanceGuardResult::Failed;
    const std::string path = folder + std::string(name) + ".lock";
    const int handle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0) return InstanceGuardResult::Failed;
    int locked;
    do {
        locked = flock(handle, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // errno is read first because close may change it.
        const bool held = errno == EWOULDBLOCK;
        close(handle);
        return held ? InstanceGuardResult::AlreadyExists : InstanceGuardResult::Failed;
    }
    m_handle = handle;
    return InstanceGuardResult::Created;
}

void CInstanceGuard::Close() {
    if (m_handle < 0) return;
    close(m_handle);  // drops the lock
    m_handle = -1;
}

}  // namespace ledgerhub::platform
