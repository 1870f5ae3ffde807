#include "ledgerhub/platform/FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/PartialFile.h"

namespace ledgerhub::platform {

namespace {

// Large enough that a database's worth of bytes costs few system calls.
constexpr std::size_t kBlockBytes = 1 << 20;

class CHandle {
public:
    explicit CHandle(int handle) : m_handle(handle) {}
    ~CHandle() {
        if (m_handle >= 0) close(m_handle);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    int Get() const { return m_handle; }
    // Closing reports late write errors of network file systems.
    bool Close() {
        const int handle = m_handle;
        m_handle = -1;
        return close(handle) == 0;
    }

private:
    int m_handle;
};

// A regular file's handle, opened without following a link or waiting on a FIFO; -1 otherwise.
int OpenRegular(const std::string& path) {
    const int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (handle >= 0 && (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(handle);
        errno = EINVAL;
        return -1;
    }
    return handle;
}

// Up to size bytes; fewer only at the end of the file. -1 on error.
ssize_t ReadBlock(int handle, char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(handle, buffer + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool WriteBlock(int handle, const char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(handle, buffer, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        buffer += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

CopyResult Failed(CopyStep step) { return {step, errno}; }

CopyResult CopyBytes(int source, int target, char* buffer, const std::function<void()>& progress) {
    for (;;) {
        const ssize_t got = ReadBlock(source, buffer, kBlockBytes);
        if (got < 0) return Failed(CopyStep::ReadSource);
        if (got == 0) return {};
        if (!WriteBlock(target, buffer, static_cast<std::size_t>(got)))
            return Failed(CopyStep::Write);
        progress();
    }
}

// Both files hold the same bytes. The target's cached pages are dropped first (they are clean
// once synced), so its bytes come from the device, not from what was just written.
CopyResult CompareFiles(const std::string& source, const std::string& target, char* buffer,
                        const std::function<void()>& progress) {
    const CHandle from(OpenRegular(source));
    const CHandle copy(OpenRegular(target));
    if (from.Get() < 0 || copy.Get() < 0) return Failed(CopyStep::ReadBack);
    posix_fadvise(copy.Get(), 0, 0, POSIX_FADV_DONTNEED);
    char* const other = buffer + kBlockBytes;
    for (;;) {
        const ssize_t a = ReadBlock(from.Get(), buffer, kBlockBytes);
        const ssize_t b = ReadBlock(copy.Get(), other, kBlockBytes);
        if (a < 0 || b < 0) return Failed(CopyStep::ReadBack);
        if (a != b || std::memcmp(buffer, other, static_cast<std::size_t>(a)) != 0)
            return {CopyStep::Mismatch, 0};
        if (a == 0) return {};
        progress();
    }
}

}  // namespace

CCheckedCopy::~CCheckedCopy() {
    if (!m_partial.empty()) unlink(m_partial.c_str());
}

CopyResult CCheckedCopy::Write(const std::string& source, const std::string& target, unsigned mode,
                               const std::function<void()>& progress,
                               const std::optional<FileOwner>& owner) {
    const CHandle from(OpenRegular(source));
    if (from.Get() < 0) return Failed(CopyStep::ReadSource);
    const std::string partial = PartialFileName(target);
    if (partial.empty()) return Failed(CopyStep::CreateTarget);
    CHandle to(open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode)));
    if (to.Get() < 0) return Failed(CopyStep::CreateTarget);
    m_partial = partial;
    m_target = target;
    if (!m_held.Hold(partial)) return Failed(CopyStep::CreateTarget);
    const auto buffer = std::make_unique<char[]>(2 * kBlockBytes);
    CopyResult result = CopyBytes(from.Get(), to.Get(), buffer.get(), progress);
    if (result.failed == CopyStep::None && owner &&
        fchown(to.Get(), owner->user, owner->group) != 0)
        result = Failed(CopyStep::CreateTarget);
    // Set after the last write, which would move it again; fsync, not fdatasync, makes it last.
    struct stat original {};
    if (result.failed == CopyStep::None && fstat(from.Get(), &original) == 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, original.st_mtim};
        if (futimens(to.Get(), times) != 0) result = Failed(CopyStep::Write);
    }
    if (result.failed == CopyStep::None && (fsync(to.Get()) != 0 || !to.Close()))
        result = Failed(CopyStep::Sync);
    // Compared before it has its name: a copy cut off here is a partial file, never a backup.
    if (result.failed == CopyStep::None)
        result = CompareFiles(source, partial, buffer.get(), progress);
    return result;
}

CopyResult CCheckedCopy::Name() {
    if (m_partial.empty() || rename(m_partial.c_str(), m_target.c_str()) != 0)
        return Failed(CopyStep::Rename);
    m_partial.clear();
    m_held.Release();
    return {};
}

void SyncFolder(const std::string& folder) {
    const int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    fsync(handle);
    close(handle);
}

}  // namespace ledgerhub::platform
