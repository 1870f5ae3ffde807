/*
 * Starts a child by spawn or fork and follows it until it has been reaped. m_pid is the shared
 * state: it is set on a successful start and cleared only in Reap, which stores the exit code at
 * the same moment. Running calls Reap without blocking, so asking whether the child runs also
 * collects one that has ended. The signal, port and wait functions all go through Running first.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace ledgerhub::test {

CChildProcess::~CChildProcess() {
    if (!Running()) return;
    kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie behind.
    Reap(true);
}

bool CChildProcess::Start(const std::vector<std::string>& arguments, const std::string& errorFile) {
    // A child that has ended but was not yet noticed still counts here, so call Running or Wait
    // before starting another.
    if (arguments.empty() || m_pid >= 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    // The pointers borrow from arguments, which outlives the spawn call; the cast only meets the
    // signature of posix_spawn.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    m_pid = child;
    // Drops the previous child's code so that it cannot be taken for this one's.
    m_exitCode.reset();
    return true;
}

bool CChildProcess::Fork(const std::function<void()>& work) {
    if (m_pid >= 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        work();
        _exit(0);
    }
    m_pid = child;
    m_exitCode.reset();
    return true;
}

bool CChildProcess::Reap(bool block) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    // With WNOHANG, waitpid gives 0 while the child still runs. That and an error both leave m_pid
    // as it is.
    if (reaped != m_pid) return false;
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m_pid = -1;
    return true;
}

bool CChildProcess::Running() { return m_pid >= 0 && !Reap(false); }

// Checking Running first keeps the signal from going to a reaped id, which the system may have
// given to another process.
bool CChildProcess::Terminate() { return Running() && kill(m_pid, SIGTERM) == 0; }

bool CChildProcess::Kill() { return Running() && kill(m_pid, SIGKILL) == 0; }

// Collects the inodes of the sockets listening on the port, then looks for one of them among the
// child's open descriptors, whose links read "socket:[inode]".
bool CChildProcess::ListensOn(std::uint16_t port) {
    if (!Running()) return false;
    // Lines of /proc/net/tcp*: "sl local_address rem_address st ... uid timeout inode".
    std::set<std::string> listeners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream file(table);
        std::string line;
        // Skips the table's heading line.
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const auto colon = local.rfind(':');
            // State 0A marks a listening socket. The port follows the last colon in hexadecimal,
            // so 0100007F:1F90 means port 8080.
            if (state != "0A" || colon == std::string::npos) continue;
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port)
                listeners.insert("socket:[" + inode + "]");
        }
    }
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/fd", error)) {
        // A descriptor closed in the meantime gives an empty path, which matches no listener.
        if (listeners.contains(std::filesystem::read_symlink(entry.path(), error).string()))
            return true;
    }
    return false;
}

std::optional<int> CChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After an earlier reaping this returns the stored code again; if no child was ever started it
    // is nullopt.
    return m_exitCode;
}

}  // namespace ledgerhub::test
