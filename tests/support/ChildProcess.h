#pragma once
// Another program running beside this one, started without a shell and watched until it ends:
// the way tests run a whole server and stop it as a service manager would. Its standard error
// goes to a file. Or a copy of this process running one piece of work, to be killed part-way.
// Use one object from one thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ledgerhub::test {

class CChildProcess {
public:
    CChildProcess() = default;
    // A child still running is killed and reaped.
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // arguments[0] is the program's path. The child inherits this process's environment;
    // standard input and output are /dev/null. False when it could not be started.
    bool Start(const std::vector<std::string>& arguments, const std::string& errorFile);
    // Runs work in a copy of this process (fork), which then ends with exit code 0 without
    // running this process's destructors or exit handlers: for a crash to be staged at a chosen
    // step. Only this thread lives on in the copy. False when the copy could not be made.
    bool Fork(const std::function<void()>& work);
    // True until the child has ended.
    bool Running();
    // The child's process id; -1 when no child has been started or it has been reaped.
    int Pid() const { return m_pid; }
    // Sends SIGTERM; false when no child runs.
    bool Terminate();
    // Sends SIGKILL, as a crash or the OOM killer would end it; false when no child runs.
    bool Kill();
    // True when the child itself holds a socket listening on this TCP port, so a test never
    // takes another program's listener for the child's.
    bool ListensOn(std::uint16_t port);
    // The exit code once the child has ended by itself (128 + the signal when a signal ended
    // it); nullopt while it still runs after the timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);

private:
    bool Reap(bool block);

    int m_pid = -1;
    std::optional<int> m_exitCode;
};

}  // namespace ledgerhub::test
