#pragma once
// A complete installation for end-to-end runs: the built ledgerhub, the embedded provider and
// providerctl copied into a temporary program folder with their own store data, a logon
// session folder of their own and no display. The console uses the product's port, so the tests
// that run it run in network and process namespaces of their own and are serialised with each
// other. Used by tests and benchmarks alike, so it reports a failed set-up by throwing
// std::runtime_error rather than through a test framework.

#include "ledgerhub/platform/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ledgerhub::test {

class CProgramCopy {
public:
    // Throws std::runtime_error when the copy cannot be made.
    CProgramCopy();
    CProgramCopy(const CProgramCopy&) = delete;
    CProgramCopy& operator=(const CProgramCopy&) = delete;

    const std::string& Folder() const { return m_program.Path(); }
    // The program under this file name in the same folder (copied on first use).
    std::string Program(const std::string& name = "ledgerhub");

    // The build's file of this name (ledgerhubctl, say) beside the copy, copied on first use.
    std::string BuiltFile(const std::string& name);

    // providerctl of the copy; exit code -1 when it could not be run to its end.
    platform::ProgramRun Ctl(std::vector<std::string> arguments) const;
    // The codes of the real store's operation log, one a line, oldest first.
    std::string OperationCodes() const;

    // Starts the console headless with its standard error going to the named file.
    bool Start(test::CChildProcess& child, const std::string& errorFile,
               const std::string& name = "ledgerhub");
    // Runs the console to its end; exit code -1 when it did not end in time.
    platform::ProgramRun Run(const std::string& name = "ledgerhub");
    std::string ReadErrors(const std::string& errorFile) const;

    // True once the child itself accepts connections on the product's port; false when the
    // child ends first, another program holds the port, or nothing listens within two minutes.
    static bool WaitForListening(test::CChildProcess& child);
    // Waits (up to a minute) until the port can be listened on.
    static bool WaitForFreePort();
    static bool PortAnswers();

private:
    CTempFolder m_program;
    CTempFolder m_session;
};

}  // namespace ledgerhub::test
