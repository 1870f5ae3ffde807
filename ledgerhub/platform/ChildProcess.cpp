/*
 * Runs one child process at a time, with m_pid at 0 or above for as long as the child has not been
 * reaped. Running polls through Reap, which stores the exit code and resets m_pid. Terminate, Wait
 * and the destructor all ask Running first, so a signal never goes to a process number that has
 * already been given back.
 */
#include "ledgerhub/platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace ledgerhub::platform {

CChildProcess::~CChildProcess() {
    if (!Running()) return;
    kill(m_pid, SIGKILL);
    // Blocks until the killed child is collected, so that no zombie is left behind.
    Reap(true);
}

bool CChildProcess::Start(const std::vector<std::string>& arguments, const std::string& errorFile) {
    // A child that has exited still blocks a new start until Running or Wait has reaped it.
    if (arguments.empty() || m_pid >= 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    // argv[0] is used as the path as it stands; posix_spawn does not search PATH.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    m_pid = child;
    m_exitCode.reset();
    return true;
}

bool CChildProcess::Reap(bool block) {
    int status = 0;
    pid_t reaped;
    do {
        // With WNOHANG the result is 0 while the child still runs, which the check below reports
        // as not reaped.
        reaped = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != m_pid) return false;
    // Follows the shell's convention for signals: a child ended by SIGKILL (9) yields 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m_pid = -1;
    return true;
}

bool CChildProcess::Running() { return m_pid >= 0 && !Reap(false); }

bool CChildProcess::Terminate() { return Running() && kill(m_pid, SIGTERM) == 0; }

std::optional<int> CChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        // Checked after Running, so a zero timeout still notices a child that has already exited.
        // On timeout the child is left running.
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_exitCode;
}

}  // namespace ledgerhub::platform
