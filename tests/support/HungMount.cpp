#include "tests/support/HungMount.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace ledgerhub::test {

namespace {

// The device of a path; 0 when it cannot be told.
dev_t DeviceOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

}  // namespace

CHungMount::CHungMount(const std::string& source, const std::string& mountPoint)
    : m_mountPoint(mountPoint) {
    const dev_t before = DeviceOf(mountPoint);
    // In the foreground, so that the server is the child and can be stopped.
    if (!m_server.Start({"/usr/bin/bindfs", "-f", source, mountPoint}, "/dev/null")) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && m_server.Running()) {
        const dev_t now = DeviceOf(mountPoint);
        if (now != 0 && now != before) {
            m_connection = std::to_string(minor(now));
            m_mounted = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

CHungMount::~CHungMount() {
    if (m_server.Pid() > 0) ::kill(m_server.Pid(), SIGCONT);
    // Whatever waits on the mount fails at once instead of waiting for a server that may never
    // answer again. Only this mount's connection: the others may be anybody's.
    if (m_mounted) std::ofstream("/sys/fs/fuse/connections/" + m_connection + "/abort") << "1\n";
    ::umount2(m_mountPoint.c_str(), MNT_DETACH);
}

void CHungMount::Freeze() { ::kill(m_server.Pid(), SIGSTOP); }

void CHungMount::Thaw() { ::kill(m_server.Pid(), SIGCONT); }

}  // namespace ledgerhub::test
