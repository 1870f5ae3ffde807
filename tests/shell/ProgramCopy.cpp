/*
 * Sets up a temporary installation that can be run, then starts programs from it. The constructor
 * copies the built files, changes this process's environment and initialises the store through
 * Ctl, so later calls find a store ready. Start and Run both get their executable from Program,
 * which makes further copies on demand. The waiting functions are static and work on the port
 * alone, polling against a steady-clock deadline so that a change of the system time does not
 * alter the wait.
 */
#include "tests/shell/ProgramCopy.h"

#include "ledgerhub/net/Protocol.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/Socket.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace ledgerhub::test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kRunTimeout = 120s;

std::string BuiltProgramFolder() { return platform::ProgramFolder() + "../../bin/"; }

}  // namespace

// The environment changes apply to the whole calling process and are not undone, so programs
// started later through CChildProcess inherit them.
CProgramCopy::CProgramCopy() {
    for (const char* file : {"ledgerhub", "MSSQLProvider.so", "providerctl"})
        fs::copy_file(BuiltProgramFolder() + file, m_program.File(file));
    // Headless, with the store data and settings beside the copy and a logon session of its own.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VRNSQL_DATA", "LEDGERHUB_REGISTRY"})
        unsetenv(name);
    setenv("XDG_RUNTIME_DIR", m_session.Path().c_str(), 1);
    // Runs last because the copied providerctl and the environment must both be in place.
    const auto init = Ctl({"init"});
    if (init.exitCode != 0) throw std::runtime_error("providerctl init failed: " + init.errors);
}

// A new name is copied from the ledgerhub already in the folder, so it has the same content under
// another file name.
std::string CProgramCopy::Program(const std::string& name) {
    const std::string path = m_program.File(name);
    if (!fs::exists(path)) fs::copy_file(m_program.File("ledgerhub"), path);
    return path;
}

std::string CProgramCopy::BuiltFile(const std::string& name) {
    const std::string path = m_program.File(name);
    if (!fs::exists(path)) fs::copy_file(BuiltProgramFolder() + name, path);
    return path;
}

// The list is taken by value so that the program's path can be put in front without touching the
// caller's arguments.
platform::ProgramRun CProgramCopy::Ctl(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), m_program.File("providerctl"));
    return platform::RunProgram(arguments, kRunTimeout)
        .value_or(platform::ProgramRun{-1, "", "providerctl did not run"});
}

std::string CProgramCopy::OperationCodes() const {
    return Ctl({"query", "VRN_Data", "select Code from tblOperateInfo order by ID"}).output;
}

bool CProgramCopy::Start(test::CChildProcess& child, const std::string& errorFile,
                         const std::string& name) {
    return child.Start({Program(name)}, errorFile);
}

platform::ProgramRun CProgramCopy::Run(const std::string& name) {
    return platform::RunProgram({Program(name)}, kRunTimeout)
        .value_or(platform::ProgramRun{-1, "", "ledgerhub did not end"});
}

// A file that cannot be opened reads as an empty string.
std::string CProgramCopy::ReadErrors(const std::string& errorFile) const {
    std::ifstream file(errorFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool CProgramCopy::PortAnswers() {
    const platform::SocketHandle socket = platform::ConnectSocket("127.0.0.1", net::kListenPort);
    if (socket == platform::kNoSocket) return false;
    platform::CloseSocket(socket);
    return true;
}

bool CProgramCopy::WaitForListening(test::CChildProcess& child) {
    const auto end = std::chrono::steady_clock::now() + kRunTimeout;
    while (std::chrono::steady_clock::now() < end) {
        // The first answer on the port settles the result: ListensOn then tells the child's own
        // listener from another program's.
        if (PortAnswers()) return child.ListensOn(net::kListenPort);
        if (!child.Running()) return false;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Tests the port by really listening on it. The probe is closed before returning, so that the
// caller's program can take the port.
bool CProgramCopy::WaitForFreePort() {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        const platform::SocketHandle socket = platform::OpenListeningSocket(net::kListenPort, 5);
        if (socket != platform::kNoSocket) {
            platform::CloseSocket(socket);
            return true;
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

}  // namespace ledgerhub::test
