/*
 * Pins a file's inode with an open descriptor, then compares device and inode numbers to tell
 * whether a path still leads to it.
 */
#include "ledgerhub/platform/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ledgerhub::platform {

CHeldFile::CHeldFile(const std::string& path)
    : m_handle(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
    struct stat info {};
    // O_NONBLOCK opens a FIFO at once, so the type is checked on the descriptor and only a regular
    // file stays held.
    if (m_handle >= 0 && (fstat(m_handle, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(m_handle);
        m_handle = -1;
    }
}

CHeldFile::~CHeldFile() {
    if (m_handle >= 0) close(m_handle);
}

bool CHeldFile::IsNamedBy(const std::string& path) const {
    struct stat held {};
    struct stat named {};
    return m_handle >= 0 && fstat(m_handle, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace ledgerhub::platform
