#pragma once
// Runs another program and collects what it prints. Arguments reach the program as they are,
// never through a shell, so no text can turn into a command. Safe to call from any thread.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ledgerhub::platform {

struct ProgramRun {
    int exitCode = 0;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// arguments[0] is the program, looked up on PATH when it holds no '/'. Standard input is empty.
// nullopt when the program could not be started, was ended by a signal, or was still running
// after the timeout (it is then killed).
std::optional<ProgramRun> RunProgram(const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeout);

}  // namespace ledgerhub::platform
