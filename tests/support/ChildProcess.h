#pragma once
// Another program running beside this one, started without a shell and watched until it ends:
// the way tests run a whole server and stop it as a service manager would. Its standard error
// goes to a file. Use one object from one thread.

#include <chrono>
#include <cstdint>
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
    // True until the child has ended.
    bool Running();
    // The child's process id; -1 when no child has been started or it has been reaped.
    int Pid() const { return m_pid; }
    // Sends SIGTERM; false when no child runs.
    bool Terminate();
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
