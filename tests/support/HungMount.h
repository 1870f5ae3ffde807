#pragma once
// A folder mounted through FUSE (bindfs) whose server can be stopped, so that every file
// operation under the mount point blocks in the kernel as on a network mount whose server went
// away. Only in a mount namespace of the test's own (tests/support/in-namespaces). Use one object
// from one thread.

#include <string>

#include "tests/support/ChildProcess.h"

namespace ledgerhub::test {

class CHungMount {
public:
    // Mounts source at mountPoint (both existing folders); Mounted() tells whether it worked.
    CHungMount(const std::string& source, const std::string& mountPoint);
    // Aborts the FUSE connection, so whatever still waits on the mount fails, and unmounts.
    ~CHungMount();
    CHungMount(const CHungMount&) = delete;
    CHungMount& operator=(const CHungMount&) = delete;

    bool Mounted() const { return m_mounted; }
    // From now on every operation under the mount point waits until Thaw.
    void Freeze();
    void Thaw();

private:
    std::string m_mountPoint;
    CChildProcess m_server;
    // The FUSE connection's number under /sys/fs/fuse/connections.
    std::string m_connection;
    bool m_mounted = false;
};

}  // namespace ledgerhub::test
