#pragma once
// The named mutex that lets one console run per logon session: an flock on a lock file named
// after the mutex in the session's runtime folder ($XDG_RUNTIME_DIR, else /tmp/ledgerhub-<uid>/).
// The system drops the lock when the process ends, however it ends, so a crash never leaves a
// stale guard behind. Used on the console's thread.

#include <string>
#include <string_view>

namespace ledgerhub::platform {

enum class InstanceGuardResult { Created, AlreadyExists, Failed };

class CInstanceGuard {
public:
    CInstanceGuard() = default;
    ~CInstanceGuard();
    CInstanceGuard(const CInstanceGuard&) = delete;
    CInstanceGuard& operator=(const CInstanceGuard&) = delete;

    // Failed when no lock file can be had (the guard is then not held and the caller goes on
    // without it); AlreadyExists when another process of this session holds it.
    InstanceGuardResult Create(std::string_view name);
    void Close();
    bool IsOpen() const { return m_handle >= 0; }

    // The session's runtime folder with a trailing '/'; empty when it cannot be had safely.
    static std::string SessionFolder();

private:
    int m_handle = -1;
};

}  // namespace ledgerhub::platform
