/*
 * Starts a child with its output and error streams on two pipes and returns what it wrote together
 * with its exit code. RunProgram spawns the child, Collect empties the pipes, and a waitpid loop
 * then waits for the exit, all against one deadline. CPipe owns the descriptors, so an early
 * return closes them too. Once the child has started, a missed deadline or a failing poll leads to
 * a kill and a final waitpid, so that no zombie stays behind.
 */
#include "ledgerhub/platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace ledgerhub::platform {

namespace {

// Both ends of a pipe, closed on every way out.
class CPipe {
public:
    CPipe() {
        // Close-on-exec keeps these ends out of the started program; the dup2 copies made for its
        // standard streams lack the flag and survive.
        if (pipe2(m_ends, O_CLOEXEC) != 0) m_ends[0] = m_ends[1] = -1;
    }
    ~CPipe() {
        CloseRead();
        CloseWrite();
    }
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    bool IsOpen() const { return m_ends[0] >= 0; }
    int Read() const { return m_ends[0]; }
    int Write() const { return m_ends[1]; }
    void CloseRead() { CloseEnd(0); }
    void CloseWrite() { CloseEnd(1); }

private:
    void CloseEnd(int end) {
        if (m_ends[end] >= 0) close(m_ends[end]);
        m_ends[end] = -1;
    }

    int m_ends[2] = {-1, -1};
};

// Drains both pipes until the child closes them or the deadline passes; false on the deadline.
bool Collect(CPipe& out, CPipe& err, ProgramRun& run, std::chrono::steady_clock::time_point end) {
    pollfd fds[2] = {{out.Read(), POLLIN, 0}, {err.Read(), POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // The time left is rounded down to whole milliseconds: with 0.4 ms to go the count is 0
        // and the deadline counts as passed.
        if (left.count() <= 0) return false;
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        // Both pipes are served in each round, because a child blocked on a full error pipe would
        // never finish its output. One read takes at most 4096 bytes; poll reports the rest again,
        // and a closed pipe ends in a read of 0.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                fds[i].fd = -1;  // poll skips negative descriptors
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

}  // namespace

std::optional<ProgramRun> RunProgram(const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeout) {
    if (arguments.empty()) return std::nullopt;
    CPipe out, err;
    if (!out.IsOpen() || !err.IsOpen()) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.Write(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.Write(), STDERR_FILENO);

    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    // The child has its own copies. If the parent kept a write end open, the reads would never
    // come to an end of file.
    out.CloseWrite();
    err.CloseWrite();

    ProgramRun run;
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool ended = Collect(out, err, run, end);
    int status = 0;
    // A program may close its output and still run on; it gets the same deadline.
    while (ended) {
        const pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child) break;
        if (reaped < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= end)
            ended = false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
        // The child is not yet reaped here, so its id cannot belong to another process.
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace ledgerhub::platform
